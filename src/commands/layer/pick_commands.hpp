// Picking layers by a document point: the layers whose pixels lie under it, or the topmost of them
// made the selected layer (the Move tool's auto-select and the canvas's layer pick menu).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

std::vector<engine::CommandSpec> pick_command_specs();

}  // namespace qv::commands
