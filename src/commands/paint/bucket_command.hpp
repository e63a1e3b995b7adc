// "paint.bucket": the region matching the colour under a seed point filled with a colour or a pattern,
// inside the selection, as one undo step.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"

namespace qv::commands {

engine::CommandResult run_paint_bucket(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
