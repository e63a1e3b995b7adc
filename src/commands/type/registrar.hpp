// The type family's catalogue entries: making, editing, styling, rasterising and describing text
// layers, and listing the fonts.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// The six rows of the type layer commands in their catalogue order.
std::vector<engine::CommandSpec> type_command_specs();

// The Type menu's settings and conversions, in their catalogue order.
std::vector<engine::CommandSpec> type_extra_command_specs();
// The character and paragraph style sheet commands: nine of each kind.
std::vector<engine::CommandSpec> type_style_command_specs();
// The rows of glyph insertion and spell checking, in their catalogue order.
std::vector<engine::CommandSpec> spelling_command_specs();

}  // namespace qv::commands
