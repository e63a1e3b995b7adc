// The options bar under the application bar and the tools panel at the left edge of the main window.
// Both are fixed-size edge panels whose sizes follow the theme's compact or roomy metrics.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The tools in toolbar order, gathered into the runs that share a shortcut letter (a tool without a
// letter is a run of its own): the tools panel shows one button per run.
std::vector<std::vector<uint8_t>> tool_button_groups();
// The tool a run's button stands for: the active tool when it belongs to the run, else its first.
uint8_t tool_group_face(const std::vector<uint8_t>& group, uint8_t active_tool);

// The options bar's body: the active tool's name and, for the painting tools, the brush's smoothing.
void options_bar_content(AppState& state);
// The options bar from `top` across the window; its bottom edge.
float draw_options_bar(AppState& state, float top);
// The tools panel at the left edge between `top` and `bottom`; its right edge.
float draw_tools_panel(AppState& state, float top, float bottom);

}  // namespace qv::ui
