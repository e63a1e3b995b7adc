// The clipboard commands of the Edit group: cut, copy, copy merged, the two pastes, a new document from
// the clipboard, and the two layer-via commands, with the availability checks they share.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;

// "no document open"; "no active layer"; "the active layer has no pixels" when the active layer has no
// pixel surface (a type, shape or smart-object layer passes while it holds a rendering).
Availability require_layer_pixels(const Engine& engine);
// "no document open"; available when an existing alpha channel is targeted; else "no active layer" or
// "the active layer ({kind}) has no pixels".
Availability require_copy_source(const Engine& engine);
// "the clipboard is empty"; needs no document.
Availability require_clipboard(const Engine& engine);
// "no document open", then "the clipboard is empty".
Availability require_document_and_clipboard(const Engine& engine);

// "edit.cut": the copy's result, after the copied pixels are cleared (or, with a single channel
// targeted, that channel set to the background colour's grey) as one step "Cut Pixels".
CommandResult run_edit_cut(Engine& engine, const nlohmann::json& params);
CommandResult run_edit_copy(Engine& engine, const nlohmann::json& params);
CommandResult run_edit_copy_merged(Engine& engine, const nlohmann::json& params);
CommandResult run_edit_paste(Engine& engine, const nlohmann::json& params);
CommandResult run_edit_paste_in_place(Engine& engine, const nlohmann::json& params);
CommandResult run_file_new_from_clipboard(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_via_copy(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_via_cut(Engine& engine, const nlohmann::json& params);

// The Edit group's entries whose handlers exist, in the group's order.
std::vector<CommandSpec> edit_command_specs();

}  // namespace qv::engine
