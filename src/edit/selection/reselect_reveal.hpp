// Reselect (the newest selection the undo history holds, back as the document's selection) and Reveal
// All (the canvas grown to show every layer's pixels).
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// "select.reselect": {"selected": true}, one step "Reselect"; "there is no selection to restore" while
// a selection exists or no stored state has one.
engine::CommandResult run_reselect(engine::Engine& engine, const nlohmann::json& params);

// "image.revealAll": {"changed": false} when every layer's pixels lie on the canvas; otherwise the
// nested "image.crop" over the union of the canvas and those pixels, without deleting any, and
// {"changed": true}. A union wider or taller than the largest canvas is refused before anything
// changes.
engine::CommandResult run_reveal_all(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::edit
