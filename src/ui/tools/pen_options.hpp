// The options bar's row for the Pen and the Path Selection tool: the pen kind and the pen mode, the
// hint for what a click does; and the shape appearance's tie to the active shape layer, which the Pen's
// shape mode and the shape tools share: the swatches show that layer's fill and stroke, and a change
// made in them applies to it at once ("shape.edit").
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "ui/state/tool_table.hpp"

namespace qv::ui {

struct AppState;
struct ToolOptions;

// The hint for the tool and its options; empty for the Pen in the shape mode (its row shows the
// appearance instead) and for the other tools.
std::string_view pen_tool_hint(Tool tool, const ToolOptions& options, bool vector_mask_targeted);

// The Pen's "pen-kind" (150 points) and "pen-mode" (80 points) combos, then its hint; the Path
// Selection tool's hint alone; the shape tools' "shape-mode" combo (80 points, its one mode "Shape").
// True when the row goes on with the shape appearance (the Pen in the shape mode, the shape tools).
bool pen_options_row(AppState& state, Tool tool);

// Before the appearance row is drawn: with a shape layer active, the options follow its fill and stroke.
void follow_active_shape(AppState& state);
// A change of the appearance row: sent to the active shape layer as "shape.edit" {"layer", the changed
// "fill" and "stroke"}; without a shape layer it only stays in the options for the next shape. A
// refusal's text is the status line's error.
void apply_appearance_change(AppState& state, nlohmann::json changes);

}  // namespace qv::ui
