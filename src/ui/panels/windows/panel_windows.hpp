// The floating windows the Window menu's rows open over the workspace: Notes, Measurement Log,
// Modifier Keys, Glyphs, the four preset windows, Type Styles and the Timeline. Each is shown while
// its flag in the interface state is set, first placed against the workspace area's right edge, and
// is framed with its title and close button around its body; a body not built yet shows a line
// saying so, never an empty window.
#pragma once

#include <array>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The content widths of the two type windows, which do not change with what they show.
inline constexpr float kGlyphsWindowWidth = 340, kTypeStylesWindowWidth = 290;

// (max(left + 8, right − right_offset), top + top_offset) of the workspace area.
std::array<float, 2> floating_window_origin(const CanvasRect& area, float right_offset, float top_offset);

// Every window whose flag is set, each under the control port's widget id "qv-window.{key}"; a window
// whose cross was clicked clears its flag.
void draw_panel_windows(AppState& state);

}  // namespace qv::ui
