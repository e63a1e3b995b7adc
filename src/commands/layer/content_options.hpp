// Layer Content Options: which content editor the user interface opens for the active layer
// ("layer.layerContentOptions"). The document is never changed.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::commands {

// Available for adjustment, fill, type, shape and smart-object layers; otherwise "no document open",
// "no active layer" or "{kind} layers have no content options".
engine::Availability require_content_options(const engine::Engine& engine);

// {"layer": id, "edit": word}: "adjustment:{kind}" (lower camel case; a kind kept only as raw file data
// opens as "invert"), "fill", "text", "shape" or "smartObject".
engine::CommandResult layer_content_options(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
