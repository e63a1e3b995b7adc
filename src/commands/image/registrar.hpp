// The image family's catalogue entries: its rows of the core table (the canvas rotations and flips)
// and its registrar group (size, canvas, crop, trim, colour mode, bit depth).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> image_core_rows();

// The image group at its registrar place: size, canvas, crop, trim, colour mode and bit depth.
std::vector<engine::CommandSpec> image_command_specs();

}  // namespace qv::commands
