// The artboard family's catalogue entries (slot 44 of the registrar order): new boards from presets,
// groups or the selected layers, editing a board and clearing the guides inside it.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

std::vector<engine::CommandSpec> artboard_command_specs();

}  // namespace qv::commands
