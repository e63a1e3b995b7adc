// Organising the brush presets by command: renaming and moving presets, and moving, renaming and
// deleting their groups. Names of presets match ignoring ASCII case, group names byte for byte; every
// check runs before the list changes, and a change moves the list's counter so the store is saved.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "engine/engine.hpp"

namespace qv::commands {

engine::CommandResult run_brush_presets_rename(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_brush_presets_move(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_brush_presets_move_group(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_brush_presets_rename_group(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_brush_presets_delete_group(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
