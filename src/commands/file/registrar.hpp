// The file family's catalogue entries: its row of the core table ("file.new"), the File menu group and the
// scanner-import group.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> file_core_rows();

// Slot 22 of the registrar order: closing, reverting, placing, File Info, the flatten scripts, lookup-table
// export, guide layouts and canvas guides.
std::vector<engine::CommandSpec> file_command_specs();

// Slot 52 of the registrar order: Save for Web, Export Preferences, Quick Export and Image Assets.
std::vector<engine::CommandSpec> web_command_specs();

// Slot 63 of the registrar order.
std::vector<engine::CommandSpec> wia_command_specs();

}  // namespace qv::commands
