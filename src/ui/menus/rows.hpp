// What a menu row's command id says about the row: whether anything can run the command at all, its
// check mark, and the panel toggle, proof profile or workspace that a row stands for.
#pragma once

#include <optional>
#include <string_view>

#include "ui/state/menu_state.hpp"

namespace qv::ui {

// A panel row to the toggle of the dock group that shows it ("window.panel.info" ->
// "window.toggle.navigator").
std::optional<std::string_view> panel_toggle_for(std::string_view id);
// "srgb" or "working-cmyk" for the three proof-setup rows that name a profile.
std::optional<std::string_view> proof_setup_profile_key(std::string_view id);
// The workspace a row selects; the empty name stands for "Essentials".
std::optional<std::string_view> workspace_name_for(std::string_view id);
// A workspace's name as the title bar shows it: the presets in the interface's language, a name of
// the user's own as it was typed.
std::string_view workspace_title(std::string_view workspace);

// True when the catalogue, the core table or one of the interface's own handlers knows the id.
bool is_known_command(const MenuState& state, std::string_view id);
CheckState menu_check_state(const MenuState& state, std::string_view id);

// The dock of the current workspace when it has no saved layout: every tab 0, and the panels the
// workspace shows (toolbar, options bar, status bar and brush settings keep their values).
void apply_workspace_defaults(std::string_view workspace, Panels& panels, DockTabs& tabs);

}  // namespace qv::ui
