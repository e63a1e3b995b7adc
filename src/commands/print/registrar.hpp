// The print family's catalogue entries: the print group (slot 54 of the registrar order).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> print_command_specs();

}  // namespace qv::commands
