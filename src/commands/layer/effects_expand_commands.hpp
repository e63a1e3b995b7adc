// Opening and closing the effects lists the Layers panel shows under layers with effects: view state
// of the open document, outside the history.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::commands {

// Available with a document in which some layer, at any depth, has an effect (enabled or not).
engine::Availability effects_expansion_available(const engine::Engine& engine);

// "layer.setEffectsExpanded": {"layer":id?,"expanded":bool?,"all":bool?}. Without "expanded" the
// reference list (the layer's, or with "all" and no layer every list) is toggled; with "all" every layer
// with effects takes the new state. Ids of layers that are gone leave the closed list on the way.
// {"expanded": bool, "layers": how many lists were set}.
engine::CommandResult set_effects_expanded(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
