// The variables family's catalogue entries: the variables group (slot 64 of the registrar order).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> variables_command_specs();

}  // namespace qv::commands
