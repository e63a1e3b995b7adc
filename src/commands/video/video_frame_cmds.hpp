// Frame edits of the active video layer (insert, duplicate, delete, restore, the altered-video switch,
// the footage's rate) and rasterizing a video layer into an ordinary pixel layer.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::CommandResult insert_blank_frame(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult duplicate_frame(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult delete_frame(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult restore_frame(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult restore_all_frames(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult show_altered_video(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult interpret_footage(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult rasterize_video(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
