// "brush.presets.list", "brush.presets.save" and "brush.presets.delete": the engine's brush presets by
// name, for scripts, the control port and the Brushes panel. Save and delete move the list's change
// counter, so the dispatcher's post-command step writes the store; none of them touches a document.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// {"presets": [{"name", "builtin", "size", "hardness", "tip": "sampled" | "round"}, …]} in list order,
// each with its "brush" (null when it cannot be written) when "full" is true. Never fails.
engine::CommandResult brush_presets_list_command(engine::Engine& engine, const nlohmann::json& params);
// The current brush, with a "brush" object laid over it, stored under "name" (replacing the preset of
// that name ignoring ASCII case, else appended); the current brush stays. {"name", "count"}.
engine::CommandResult brush_presets_save_command(engine::Engine& engine, const nlohmann::json& params);
// Every preset named "name" ignoring ASCII case, built-in ones too; "no brush preset named `{name}`"
// when none is. {"count"} left.
engine::CommandResult brush_presets_delete_command(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
