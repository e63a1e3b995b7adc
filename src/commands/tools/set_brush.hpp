// Setting the current brush: from a named preset, back to the defaults, or by laying brush fields over
// the current settings (a "brush" object first, then any top-level fields).
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "tools.setBrush": the new brush in its JSON form (null when it cannot be written). A refused
// preset name or field leaves the brush as it was.
engine::CommandResult run_tools_set_brush(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
