// The select family's catalogue entries: its rows of the core table: all, deselect, inverse and the
// rectangle.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> select_core_rows();

// The image-analysing selection group: subject, object, quick, focus area, sky and refine edge.
std::vector<engine::CommandSpec> smart_select_command_specs();

}  // namespace qv::commands
