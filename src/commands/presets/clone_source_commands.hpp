// The cloneSource commands: the engine's five clone-source slots (listed, selected, set, their
// transform reset) and the overlay settings the canvas shows the active source with. None edits a
// document or pushes an undo step; the slots belong to the engine and serve every open document.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace qv::commands {

// The slot a command acts on: "index" when the parameters are an object whose "index" is a non-negative
// JSON integer (InvalidParams "index {n} out of range (0..5)" from 5 up), else the active slot.
base::expected<uint32_t, engine::CommandError> clone_source_index_param(uint32_t active, const nlohmann::json& params,
                                                                        std::string_view id);

engine::CommandResult run_clone_source_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_clone_source_select(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_clone_source_set(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_clone_source_reset_transform(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_clone_source_overlay(engine::Engine& engine, const nlohmann::json& params);

// The five entries, in their catalogue order.
std::vector<engine::CommandSpec> clone_source_command_specs();

}  // namespace qv::commands
