// The Layers panel's entries that live outside its body: the items it adds to its group's menu.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::ui {

struct AppState;

// "Collapse All Groups": every group of the active document folds in the panel. A failure's text is the
// status line's message.
void collapse_all_groups(AppState& state);

// The Layers panel's own entries in the open menu; a chosen one runs at once and closes the menu.
void layers_panel_menu(AppState& state);

}  // namespace qv::ui
