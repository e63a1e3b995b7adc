// The tool.presets commands: listing (per tool), saving the current tool state as a preset, selecting
// one (the brush and the foreground colour are applied here; the shell switches the tool), renaming or
// deleting presets, and restoring the built-in list.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "engine/engine.hpp"

namespace qv::commands {

engine::CommandResult run_tool_presets_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_tool_presets_new(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_tool_presets_select(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_tool_presets_edit(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_tool_presets_reset(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
