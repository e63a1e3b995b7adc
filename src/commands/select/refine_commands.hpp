// "select.refineEdge" (Select and Mask): the selection refined into a soft matte against the image and
// delivered as the selection, the active layer's mask, or a new layer above it (its pixels cut out by
// the matte, or carrying the matte as its mask).
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::CommandResult run_select_refine_edge(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
