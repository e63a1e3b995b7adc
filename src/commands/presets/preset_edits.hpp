// What the preset library commands share: the trimmed text of a name parameter and the one step that
// tells the preferences saver a library changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"

namespace qv::commands {

// A string parameter without its Unicode white space at either end; none when absent, null, not a
// string or empty once trimmed.
std::optional<std::string> trimmed_string_param(const nlohmann::json& params, std::string_view key);

// The libraries are kept in the preferences file: both counters move, so the change is saved.
void preset_libraries_changed(engine::Engine& engine);

}  // namespace qv::commands
