// Stamping: copies of layers merged into pixels while the layers that were copied stay as they are.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "layer.stampVisible": everything the canvas shows as a new pixel layer directly above the active
// layer (on top without one), which becomes the only selected layer. {"layer": new id}.
engine::CommandResult stamp_visible(engine::Engine& engine, const nlohmann::json& params);

// "layer.stampDown": with one layer selected, a copy of the active layer merged into the pixel layer
// just below it in the same list (that layer keeps its id; {"layer": active id}); with several, the
// visible outermost selected layers merged into a new layer above the highest ({"layer": new id}).
engine::CommandResult stamp_down(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
