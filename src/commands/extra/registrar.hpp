// The extra family's catalogue entries: the extra edit and layer group (slot 21 of the registrar order).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order. Rows whose handler belongs to a group that is not built yet are left out,
// so their ids answer "unknown command" until that group gives the handler.
std::vector<engine::CommandSpec> extra_command_specs();

}  // namespace qv::commands
