// The style.presets commands: the engine's layer style library in groups, a new preset from a layer's
// style, the group edits, the list, applying a preset to layers as one undoable edit, and restoring or
// appending the built-in styles.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "engine/engine.hpp"

namespace qv::commands {

engine::CommandResult run_style_presets_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_style_presets_apply(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_style_presets_new(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_style_presets_edit(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_style_presets_reset(engine::Engine& engine, const nlohmann::json& params);

std::vector<engine::CommandSpec> style_preset_command_specs();

}  // namespace qv::commands
