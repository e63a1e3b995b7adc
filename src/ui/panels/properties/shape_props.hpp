// A shape layer's sections of the Properties panel: "Appearance" (the fill and its colour, the stroke's
// colour and width) and, while the shape keeps its live parameters, "Shape" (the box's X, Y, W and H
// and the kind's own values: corner radius, sides, weight). An edit becomes one "shape.edit" of the
// changed keys with the layer, one undo step.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "doc/layer.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/tools/shape_appearance.hpp"

namespace qv::ui {

struct AppState;

// The sections for `layer` when it is a shape layer (nothing for any other layer); an edit is queued.
// The paint popups offer the state's foreground colour and gradient presets.
void shape_layer_sections(AppState& state, const doc::Layer& layer, PendingCommands& pending);

}  // namespace qv::ui
