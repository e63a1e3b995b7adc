// The clipboard family's catalogue entries: the clipboard commands of the Edit group (slot 10 of the
// registrar order).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> edit_command_specs();

}  // namespace qv::commands
