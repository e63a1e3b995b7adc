// Whether a command can run now: the engine's answer for its own commands, with the interface's rules
// on top for the commands it handles itself or whose availability depends on interface state (a
// transform being edited, the platform's writer and clipboard, saved workspaces, plug-ins) and the
// Layers panel's refusals. Computed afresh on every call.
#pragma once

#include <string_view>

#include "ui/state/app_state.hpp"
#include "ui/state/menu_state.hpp"

namespace qv::ui {

bool command_enabled(const MenuState& state, std::string_view id);


// What the menu rows read of the application state this frame.
MenuState menu_state_of(const AppState& state);

// While Alt is held the merge commands become their stamp variants.
std::string_view alt_variant_command(std::string_view id, bool alt);

}  // namespace qv::ui
