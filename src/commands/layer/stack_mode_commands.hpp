// The Stack Mode submenu: one command per statistic a smart object's contents can be reduced by, and
// "none" for normal compositing. Each re-renders the object and pushes one undo step.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Sets the stack mode (none: composite normally) of the "layer" parameter's smart object, else the
// active layer's; answers {"stackMode": id suffix or null}.
engine::CommandResult run_stack_mode_command(engine::Engine& engine, const nlohmann::json& params,
                                             std::optional<doc::StackMode> mode);

// The twelve rows, entropy to variance and then none.
std::vector<engine::CommandSpec> stack_mode_command_specs();

}  // namespace qv::commands
