// The common frame of the vector commands that change one layer: the "layer" parameter (else the
// active layer), the active document, the layer looked up in the edited copy, one commit.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "doc/document.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using LayerEditFn = std::function<engine::EditOutcome(doc::Document& copy, doc::Layer& layer, doc::LayerId id)>;

// "no active layer", "no active document" and "no such layer {id}" before `edit` runs; the edit's
// error leaves the document as it was.
engine::CommandResult edit_param_layer(engine::Engine& engine, const nlohmann::json& params, const LayerEditFn& edit);

}  // namespace qv::commands
