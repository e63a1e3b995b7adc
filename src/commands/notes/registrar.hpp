// The notes family's catalogue entries (slot 47 of the registrar order): adding, editing, deleting and
// listing the document's notes, and importing the notes of another file.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// The five rows in their catalogue order.
std::vector<engine::CommandSpec> notes_command_specs();

}  // namespace qv::commands
