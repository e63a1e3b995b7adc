// Define Brush Preset from the selection: the selected pixels of the active pixel layer become a sampled
// brush tip, stored as a preset and made the current brush. The document is not changed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::commands {

// The "name" member trimmed of Unicode white space; anything else, or a blank name, is "missing `name`".
base::expected<std::string, engine::CommandError> required_name_param(const nlohmann::json& params,
                                                                      std::string_view command_id);

engine::Availability define_brush_available(const engine::Engine& engine);
// {"name", "width", "height"} of the new tip.
engine::CommandResult define_brush_command(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
