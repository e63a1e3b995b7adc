// Whether a command can run now: the engine's answer for its own commands, with the interface's rules
// on top for the commands it handles itself or whose availability depends on interface state (a
// transform being edited, the platform's writer and clipboard, saved workspaces, plug-ins) and the
// Layers panel's refusals. Computed afresh on every call.
#pragma once

#include <string_view>

#include "ui/state/menu_state.hpp"

namespace qv::ui {

bool command_enabled(const MenuState& state, std::string_view id);

}  // namespace qv::ui
