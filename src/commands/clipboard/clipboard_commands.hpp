// The clipboard commands of the Edit group: cut, copy, copy merged, the two pastes, a new document from
// the clipboard, and the two layer-via commands, with the availability checks they share.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "no document open"; available when an existing alpha channel is targeted; else "no active layer" or
// "the active layer ({kind}) has no pixels".
engine::Availability require_copy_source(const engine::Engine& engine);
// "the clipboard is empty"; needs no document.
engine::Availability require_clipboard(const engine::Engine& engine);
// "no document open", then "the clipboard is empty".
engine::Availability require_document_and_clipboard(const engine::Engine& engine);

// "edit.cut": the copy's result, after the copied pixels are cleared (or, with a single channel
// targeted, that channel set to the background colour's grey) as one step "Cut Pixels".
engine::CommandResult run_edit_cut(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_edit_copy(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_edit_copy_merged(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_edit_paste(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_edit_paste_in_place(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_file_new_from_clipboard(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_via_copy(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_via_cut(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
