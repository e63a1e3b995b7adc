// The tools family's catalogue entries: its rows of the core table: the two tool colours.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> tools_core_rows();
// The brush commands of the numbered registrar groups: defining a brush from the selection and setting
// the current brush.
std::vector<engine::CommandSpec> brush_command_specs();

}  // namespace qv::commands
