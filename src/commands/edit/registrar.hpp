// The edit family's catalogue entries: its row of the core table ("edit.clear") and the Free Transform
// group.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> edit_core_rows();

// The Free Transform group: "edit.transform".
std::vector<engine::CommandSpec> free_transform_command_specs();

// The layer alignment group; so far "edit.autoBlendLayers".
std::vector<engine::CommandSpec> align_command_specs();

// Slot 57 of the registrar order: "layer.new.frameFromLayers".
std::vector<engine::CommandSpec> frame_command_specs();

// Slot 59: "image.trap".
std::vector<engine::CommandSpec> trap_command_specs();

}  // namespace qv::commands
