// "file.automate.mergeToHdrPro": bracketed exposures merged into one new document, 32-bit linear or
// tone-mapped to 16 or 8 bits, tagged with the profile its values are in. Runs on the calling thread.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::CommandResult run_merge_to_hdr(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
