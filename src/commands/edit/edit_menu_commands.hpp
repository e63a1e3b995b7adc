// The Edit menu's own commands: Fade of the last pixel step and the Purge kinds, with the menu's
// registrar.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Whether `edit.fade` can run: the fade record still names the active document's newest step and layer.
engine::Availability fade_available(const engine::Engine& engine);
// "edit.fade": {"fade": label, "opacity": 0..100, "mode": display name}.
engine::CommandResult run_fade(engine::Engine& engine, const nlohmann::json& params);

// Purges by kind word ("undo", "clipboard", "histories", "all"; any other word purges nothing) and
// always forgets the fade record. {"purged": [names], "bytes": n, "message": text}.
nlohmann::json purge_memory(engine::Engine& engine, std::string_view kind);

// "the document has no type layers" unless the active document holds a type layer without the all lock.
engine::Availability find_text_available(const engine::Engine& engine);
// "edit.findAndReplaceText": find, change, change and find next, or change all, walking the type layers
// with the engine's find cursor.
engine::CommandResult run_find_and_replace_text(engine::Engine& engine, const nlohmann::json& params);

// The Edit menu's entries, in menu order (slot 29 of the registrar order).
std::vector<engine::CommandSpec> edit_menu_command_specs();

}  // namespace qv::commands
