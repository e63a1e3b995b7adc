// Footage loaded from a folder of images or one image file, and the commands that make video layers
// from it or from blank frames, replace and reload it, or turn it into one layer per frame.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The frames of `path`: every image file directly in the folder it names (by extension, in byte order
// of the names), or the one file it names, each flattened into `format`. Never empty on success.
base::expected<std::vector<raster::Surface>, engine::CommandError> load_video_frames(const std::string& path,
                                                                                  raster::PixelFormat format);

engine::CommandResult new_blank_video_layer(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult new_video_layer_from_file(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult replace_footage(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult reload_footage(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult video_frames_to_layers(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
