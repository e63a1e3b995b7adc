// The file table of the full catalogue: every parameter of its commands that names a file or folder
// (engine/file_parameters.hpp says what the rows mean).
#pragma once

#include <span>

#include "engine/file_parameters.hpp"

namespace qv::commands {

std::span<const engine::FileParameter> file_parameters();

}  // namespace qv::commands
