// The Window and Type rows that show a floating panel window (Notes, Measurement Log, Modifier Keys,
// Glyphs, Timeline, the preset windows and the Type Styles window): each flips its window's flag in
// the interface state, and the frame draws the windows whose flags are set.
#pragma once

#include <string_view>

#include "ui/menus/view_cmds.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// Whether the id is one of those rows.
bool is_panel_window_row(std::string_view id);

// Shows the row's window, or hides it when it shows: {"open": the new state}. A Character Styles or
// Paragraph Styles row opens the Type Styles window on its tab (and closes it only when it already
// shows that tab); closing the Timeline stops its playback. Declined for any other id.
MenuItemOutcome toggle_panel_window(UiState& ui, std::string_view id);

}  // namespace qv::ui
