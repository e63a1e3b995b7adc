// The pattern.presets commands: the engine's pattern library organised into named groups of pattern ids
// (kept in line with the library), the selected pattern that fills default to, new Pattern Fill layers
// from a preset, new presets from the image, and the group edits.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace qv::commands {

// Drops ids the library no longer has from every group, then appends the library patterns no group holds
// to the first group "Patterns" (made at the end when missing). Ids standing twice stay where they are.
void sync_pattern_groups(engine::Engine& engine);

// A copy of the pattern "pattern" names (the active document's first, then the library; the empty text
// is the selected pattern, else the first library pattern), else InvalidParams of `id`: "no pattern
// "{name}" (see pattern.presets.list)".
base::expected<doc::Pattern, engine::CommandError> resolve_pattern_param(const engine::Engine& engine,
                                                                         const nlohmann::json& params,
                                                                         std::string_view id);

engine::CommandResult run_pattern_presets_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_presets_select(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_presets_apply(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_presets_new(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_presets_edit(engine::Engine& engine, const nlohmann::json& params);

std::vector<engine::CommandSpec> pattern_preset_command_specs();

}  // namespace qv::commands
