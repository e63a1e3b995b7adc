// "edit.checkSpelling": the spelling workflow over the document's unlocked text layers and the user
// dictionary of the preferences.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

// "no document open", or "the document has no type layers" when no text layer is free of the all lock.
engine::Availability spelling_available(const engine::Engine& engine);
engine::CommandResult check_spelling(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
