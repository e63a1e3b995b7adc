// The erasing tools that are not brush strokes: the Magic Eraser (a colour region around a clicked
// point) and the Background Eraser (the colours a stroke samples). Both erase one raster layer's own
// pixels, turn the locked Background layer into an ordinary layer first, and answer {"erased", "damage"}.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::CommandResult run_magic_eraser(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_background_eraser(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
