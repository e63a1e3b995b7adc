// The pattern commands (slot 41 of the registrar order): Define Pattern, the library's list, rename,
// delete, .pat import and export, a pattern fill layer and a pattern as the session brush's texture.
// Library changes never enter a document's history; renaming a pattern a document holds, and a fill
// layer adding its pattern to the document, are undo steps of that document.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

// The pattern "pattern" names (a string; anything else is the empty reference, which takes the
// current or first library pattern), the document's own first; InvalidParams for `command`,
// `no pattern "{reference}" (see pattern.list)`.
base::expected<doc::Pattern, engine::CommandError> pattern_from_params(const engine::Engine& engine,
                                                                      std::string_view command,
                                                                      const nlohmann::json& params);
// {"id", "name" (display form), "storedName", "width", "height", "mode", "depth", "alpha", "inDocument",
// "inLibrary"}.
nlohmann::json describe_pattern(const doc::Pattern& pattern, bool in_document, bool in_library);

engine::CommandResult run_define_pattern(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_rename(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_delete(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_import(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_pattern_export(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_new_pattern_fill_layer(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_brush_texture_pattern(engine::Engine& engine, const nlohmann::json& params);

// The eight rows in their catalogue order.
std::vector<engine::CommandSpec> pattern_command_specs();

}  // namespace qv::commands
