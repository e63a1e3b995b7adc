// The automation family's catalogue entries (slot 53 of the registrar order): Contact Sheet II, Create
// and Run Droplet, Statistics, Script browse and the Script Events Manager.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// The rows in their catalogue order.
std::vector<engine::CommandSpec> automate_command_specs();

}  // namespace qv::commands
