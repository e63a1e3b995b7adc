// The file commands built so far: a new document, and the scanner query of the Import menu.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "file.new"
engine::CommandResult run_file_new(engine::Engine& engine, const nlohmann::json& params);
// "file.import.wiaSupport": no device is enumerated yet, so it answers unavailable.
engine::CommandResult run_wia_support(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
