// The photo merge family's catalogue entries (slot 33 of the registrar order): Crop and Straighten
// Photos, the panorama merge and Merge to HDR Pro.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

std::vector<engine::CommandSpec> rizovuzeda_command_specs();

}  // namespace qv::commands
