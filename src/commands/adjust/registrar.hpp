// The adjust family's catalogue entries: its rows of the core table (fill layers, adjustment properties,
// desaturate) and the generated adjustment entries.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> adjust_core_rows();

// "layer.newAdjustmentLayer.<kind>" then "image.adjustments.<kind>" for each kind, 32 entries, between the
// core table and the registrar groups.
std::vector<engine::CommandSpec> adjustment_command_specs();

// The adjust group of the registrar slots: Shadows/Highlights, Replace Color, Match Color, HDR Toning,
// then the list of built-in Color Lookup looks.
std::vector<engine::CommandSpec> adjust_command_specs();

}  // namespace qv::commands
