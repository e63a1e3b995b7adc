// "edit.fill": the selection (or the canvas) of the targeted pixels painted with a colour, a pattern or
// a history state, through the fill edit transaction.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "edit.fill"
engine::CommandResult run_edit_fill(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
