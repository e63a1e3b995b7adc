// The shape.presets commands: the engine's custom shape library in groups (built-in and the user's), the
// shapes Define Custom Shape took from documents shown as one more group, new presets from path texts,
// paths and shape layers, the group edits, restoring the built-ins, and placing a shape as a layer.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "engine/engine.hpp"

namespace qv::commands {

// Copies of the shape groups, then "Custom Shapes" holding the defined custom shapes when there are any.
std::vector<presets::ShapeGroup> shape_groups_with_custom(const engine::Engine& engine);

engine::CommandResult run_shape_presets_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_shape_presets_place(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_shape_presets_new(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_shape_presets_edit(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_shape_presets_reset(engine::Engine& engine, const nlohmann::json& params);

std::vector<engine::CommandSpec> shape_preset_command_specs();

}  // namespace qv::commands
