// The geometric correction family's catalogue entries: Lens Correction, its batch and the other
// correction filters that share their frame (slot 34 of the registrar order), Vanishing Point, and the
// transform warps.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

std::vector<engine::CommandSpec> lens_command_specs();
// "filter.vanishingPoint" (slot 35).
std::vector<engine::CommandSpec> vanishing_point_command_specs();
// Warp, its smart-object twin and the four Split Warp rows (slot 42).
std::vector<engine::CommandSpec> warp_command_specs();

}  // namespace qv::commands
