// "paint.gradient": a gradient painted straight into the targeted pixels inside the selection.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

engine::CommandResult run_paint_gradient(engine::Engine& engine, const nlohmann::json& params);

// "paint.gradient" and "paint.bucket".
std::vector<engine::CommandSpec> paint_command_specs();

}  // namespace qv::commands
