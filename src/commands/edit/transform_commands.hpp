// "edit.transform" (Free Transform): a layer with its linked masks, or an unlinked mask, an alpha
// channel or the Quick Mask alone, moved by where a frame's corners go or by an affine matrix.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Answers {"rect": [x0, y0, x1, y1]}, the source frame used.
engine::CommandResult run_free_transform(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
