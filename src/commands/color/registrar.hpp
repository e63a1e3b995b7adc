// The colour family's catalogue entries: profile conversion (the profile assignment, colour settings,
// mismatch answer, profile information and proof commands join this group as they are built).
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// The colour group at its registrar place.
std::vector<engine::CommandSpec> color_command_specs();

// "edit.convertToProfile": {"profile", "intent"?, "bpc"?} to {"profile", "mode", "intent", "bpc"}.
engine::CommandResult run_convert_to_profile(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
