// The Layers panel's entries that live outside its body: the items it adds to its group's menu.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::ui {

struct AppState;

// Whether a group's menu begins with the Layers panel's entries: only while its active tab is the
// "Layers" tab (by its English caption, whatever the interface language).
bool group_menu_has_layers_entries(std::span<const std::string_view> tabs, uint64_t active_tab);

// "Collapse All Groups": every group of the active document folds in the panel. A failure's text is the
// status line's message.
void collapse_all_groups(AppState& state);

// The Layers panel's own entries in the open menu; a chosen one runs at once and closes the menu.
void layers_panel_menu(AppState& state);

}  // namespace qv::ui
