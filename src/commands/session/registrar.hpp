// The session family's catalogue entries: the session and document rows of the core table (closing, undo and
// redo, inspecting, activating, the command list, the composite pixel) and the background-job group.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> session_core_rows();

// Slot 62 of the registrar order.
std::vector<engine::CommandSpec> job_command_specs();

}  // namespace qv::commands
