// "edit.autoBlendLayers": aligned pixel layers blended into one image, each layer given a mask showing
// only its share (the sharpest pixels for a stack, the most central for a panorama), with an optional
// tone-matched "Blended" layer above them.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "no document open", or "select two or more pixel layers in the Layers panel".
engine::Availability require_blendable_layers(const engine::Engine& engine);

engine::CommandResult run_auto_blend_layers(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
