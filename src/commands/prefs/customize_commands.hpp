// The customisation commands: keyboard shortcut overrides with their listing and conflicts, hidden and
// coloured menu items, and the tools panel's hidden tools and order. All change the preferences only.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// "edit.keyboardShortcuts", "edit.menus", "edit.toolbar", in that order.
std::vector<engine::CommandSpec> customize_command_specs();

}  // namespace qv::commands
