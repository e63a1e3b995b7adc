// The prefs family's catalogue entries: prefs.get, prefs.set and prefs.reset, then the 18 "edit.preferences.*" pages and the shortcut, menu and toolbar commands (slot 28 of the registrar order).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> prefs_command_specs();

}  // namespace qv::commands
