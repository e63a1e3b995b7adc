// How a shape's subpaths combine: the four operations set through "shape.edit", Merge Shape Components
// (the operations baked into plain traced outlines), the selection traced into a new shape layer, and
// a shape layer rasterized into a pixel layer.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

// A copy of the parameters (an empty object when they are not one) with `key` set to `value`.
nlohmann::json params_with_key(const nlohmann::json& params, std::string_view key, nlohmann::json value);

engine::CommandResult run_combine_unite(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_combine_subtract(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_combine_intersect(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_combine_exclude(engine::Engine& engine, const nlohmann::json& params);

engine::CommandResult merge_shape_components(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult convert_selection_to_shape(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult rasterize_shape_layer(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
