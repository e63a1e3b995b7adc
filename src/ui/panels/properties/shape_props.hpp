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

namespace qv::ui {

// "shape.edit"'s parameters for an edit of the layer: the edit's keys with "layer" set to `layer`
// (replacing one there); none without a layer or without an edit.
std::optional<nlohmann::json> shape_edit_params(std::optional<uint64_t> layer,
                                                std::optional<nlohmann::json> edit);

// The shape's fill and stroke in the options' terms, for the appearance row: the fill on with its colour
// for a solid fill, off otherwise; the stroke's width (0 without one) and solid colour. Colours that are
// no solid colour keep the options' own.
ToolOptions shape_appearance_options(const vector::ShapeContent& shape, ToolOptions base);

// The sections for `layer` when it is a shape layer (nothing for any other layer); an edit is queued.
void shape_layer_sections(const doc::Layer& layer, PendingCommands& pending);

}  // namespace qv::ui
