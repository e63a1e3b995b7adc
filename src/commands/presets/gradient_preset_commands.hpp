// The gradient.presets commands: the grouped gradient library and the current gradient, selecting a
// preset (also recolouring the active Gradient Fill layer), new Gradient Fill layers from presets, new
// presets, the group edits and restoring the built-in library.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace qv::commands {

// The preset "preset" names (narrowed to the groups "group" names), else a gradient from "stops" (named
// "name", else "Custom"), else the current gradient; a copy.
base::expected<doc::GradientPreset, engine::CommandError> resolve_gradient_params(const engine::Engine& engine,
                                                                                  const nlohmann::json& params,
                                                                                  std::string_view id);

engine::CommandResult run_gradient_presets_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_gradient_presets_select(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_gradient_presets_apply(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_gradient_presets_new(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_gradient_presets_edit(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_gradient_presets_reset(engine::Engine& engine, const nlohmann::json& params);

std::vector<engine::CommandSpec> gradient_preset_command_specs();

}  // namespace qv::commands
