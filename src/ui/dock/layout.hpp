// Keeps the preferences' copy of the panel layout in step with the dock while the user rearranges it:
// only with "remember workspace changes" on, only between pointer gestures, only when it changed.
#pragma once

#include <array>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The layout as the preferences keep it: workspace, panels, dock tabs and dock arrangement.
nlohmann::json dock_layout_value(const UiState& ui);

// Called by the dock after drawing it. A change bumps the preferences' revision exactly once.
void write_dock_layout(AppState& state, const std::array<bool, 5>& pointer_down);

}  // namespace qv::ui
