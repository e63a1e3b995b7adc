// Vector masks by command: installing one from a path, a document path, the work path or nothing
// (reveal all / hide all), editing its path and settings, toggling its flags, describing, deleting
// and baking it into the layer's pixel mask.
#pragma once

#include <nlohmann/json.hpp>

#include "doc/layer.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

// {layer, path, enabled, linked, density (percent), feather}, or {layer, vectorMask: null} without one.
base::expected<nlohmann::json, engine::CommandError> vector_mask_info_json(const doc::Document& d, doc::LayerId id);

engine::CommandResult run_vector_mask_add(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_vector_mask_from_path(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_vector_mask_reveal_all(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_vector_mask_hide_all(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult edit_vector_mask(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_vector_mask_enabled(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_vector_mask_linked(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult delete_vector_mask(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_vector_mask_info(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult rasterize_vector_mask(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
