// "edit.autoAlignLayers": the selected pixel layers registered against one reference layer and warped
// in place so their content lines up, as one undo step; the canvas keeps its size.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

engine::CommandResult run_auto_align_layers(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
