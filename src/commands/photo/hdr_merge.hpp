// "file.automate.mergeToHdrPro": bracketed exposures merged into one new document, 32-bit linear or
// tone-mapped to 16 or 8 bits. Runs on the calling thread.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::cms {
struct Profile;
}  // namespace qv::cms

namespace qv::commands {

// The profile a tone-mapped RGB result carries: the sources' when it describes RGB, else none (a
// grey or duotone first source's profile cannot describe the merged colours).
std::shared_ptr<const cms::Profile> hdr_result_profile(std::shared_ptr<const cms::Profile> sources_profile);

engine::CommandResult run_merge_to_hdr(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
