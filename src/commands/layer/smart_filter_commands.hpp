// The commands that edit one entry of a smart object's filter stack in place: move, delete, blending,
// parameters and visibility. Each re-renders the object and pushes one undo step.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The "index" parameter among `n` filters (absent: the top one, n - 1).
base::expected<size_t, engine::CommandError> smart_filter_index_arg(std::string_view id, const nlohmann::json& params,
                                                                    size_t n);

engine::CommandResult move_smart_filter(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult delete_smart_filter(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult set_smart_filter_blending(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult set_smart_filter_params(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult set_smart_filter_visible(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
