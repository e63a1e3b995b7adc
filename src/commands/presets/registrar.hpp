// The preset family's catalogue entries: the brush preset group (slot 13 of the registrar order) and
// the preset group (slot 49), the rows built so far.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> brush_preset_command_specs();
std::vector<engine::CommandSpec> preset_command_specs();

}  // namespace qv::commands
