// The file family's catalogue entries: its row of the core table ("file.new") and the scanner-import group.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> file_core_rows();

// Slot 22 of the registrar order: the file command table (File Info, guide layouts, lookup tables).
std::vector<engine::CommandSpec> file_command_specs();

// Slot 63 of the registrar order.
std::vector<engine::CommandSpec> wia_command_specs();

}  // namespace qv::commands
