// The tools' own pieces of the edge bars: the tool presets button at the head of the options bar, the
// controls of the Crop, Move, Pen and shape tools after the bar's common ones, and the flyout rows of
// the tools panel's slots. The shell hands them to the dock's edge bars.
#pragma once

#include "ui/dock/edge_bars.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The tool presets button: the active tool's icon (22 points, tooltip "Tool presets: Reset Tool, Reset
// All Tools") toggling `tool_presets_popup` under it. Reported as "qv-tool-presets".
void tool_presets_button(AppState& state);

// The active tool's own options: the Crop tool's "Delete Cropped Pixels" box and `crop_commit_bar`; the
// Move tool's "ellipsis" button (24 points, tooltip "Align and distribute", reported as
// "qv-align-menu") with `align_distribute_menu`; the Pen and shape tools' `shape_appearance_row`.
void tool_specific_options(AppState& state);

// All three for the edge bars.
const EdgeBarTools& edge_bar_tools();

}  // namespace qv::ui
