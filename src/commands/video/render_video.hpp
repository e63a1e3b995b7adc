// Rendering the timeline: one image file per frame, or one looping animated GIF.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The most frames one render writes: a timeline of 2^31 - 1 frames would otherwise run for days.
inline constexpr uint64_t kMaxRenderFrames = 100'000;

// The files a render with these parameters writes.
std::vector<std::string> render_video_targets(const engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult render_video(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
