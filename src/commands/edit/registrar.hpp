// The edit family's catalogue entries: its row of the core table ("edit.clear").
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> edit_core_rows();

}  // namespace qv::commands
