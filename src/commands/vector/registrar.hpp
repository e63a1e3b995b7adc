// The vector family's catalogue entries (slot 8 of the registrar order): shape layers, document paths
// and vector masks.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

std::vector<engine::CommandSpec> vector_command_specs();

}  // namespace qv::commands
