// The comps family's catalogue entries: the layer comp group (slot 43 of the registrar order).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> layer_comp_command_specs();

}  // namespace qv::commands
