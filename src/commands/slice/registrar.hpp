// The slice family's catalogue entries: the slice group (slot 51 of the registrar order), the rows
// built so far.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> slice_command_specs();

}  // namespace qv::commands
