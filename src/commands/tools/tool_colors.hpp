// The two tool colours: set, swapped, or back to black and white.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "tools.setColors", "tools.swapColors", "tools.defaultColors"
engine::CommandResult run_tools_set_colors(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_tools_swap_colors(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_tools_default_colors(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
