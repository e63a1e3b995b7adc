// The analysis family's catalogue entries (slot 46 of the registrar order): the measurement scale, the
// ruler, straightening, the scale marker, the count tool, data points, recorded measurements, the
// Measurement Log and the analysis summary.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// The eighteen rows in their catalogue order.
std::vector<engine::CommandSpec> analysis_command_specs();

}  // namespace qv::commands
