// The preset family's catalogue entries: the brush preset group (slot 13 of the registrar order) and
// the preset group (slot 49): gradient, pattern, shape and tool presets, then the clone sources. The
// style presets' rows are not built yet; their ids answer "unknown command".
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order.
std::vector<engine::CommandSpec> brush_preset_command_specs();
std::vector<engine::CommandSpec> preset_command_specs();

}  // namespace qv::commands
