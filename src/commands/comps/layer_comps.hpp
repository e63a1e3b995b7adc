// Layer comps at work: writing a comp's recorded states back into a document, switching the active
// document to a comp as one undo step, stepping through the list, the commands that create, change,
// list and delete comps, and the export of comps to image files.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Writes the comp's states into the document, layer by layer in pre-order (a group before its
// children, so a child moved with its group moves on to its own point). Each aspect is restored when
// the comp's flag or `force_all` says so and the state holds it: position (the top-left of the
// layer's position rectangle; a layer with an empty rectangle never moves), visibility, and
// appearance (blend mode, opacity, fill opacity and a copy of the layer style). Layers without a
// state are left alone; states of layers that no longer exist are skipped.
void apply_layer_comp(doc::Document& document, const doc::LayerComp& comp, bool force_all);

// Switches the active document to the comp with this id as one step "Apply Layer Comp": keeps the
// Last Document State when no listed comp was applied before, applies the comp with its own flags and
// makes it the last applied comp. {"comp": id, "missingLayers": n}. Errors: no active document;
// Failed "no layer comp with id {id}" with nothing changed.
engine::CommandResult apply_layer_comp_by_id(engine::Engine& engine, uint32_t id);

// The comp a command's "comp" parameter names in the document: a non-negative integer is an id (one
// beyond 32 bits names no comp), a string the first comp of that exact name; absent (or parameters
// that are no object) means the last applied comp while it is listed, else the first. InvalidParams
// for `command_id`: "no layer comp with id {id}", "no layer comp named \"{name}\"", "\"comp\" must be
// a comp id or name" (negative or written with a fraction or exponent, null, bool, array, object),
// "the document has no layer comps".
base::expected<uint32_t, engine::CommandError> resolve_comp_param(const doc::Document& document,
                                                                  const nlohmann::json& params,
                                                                  std::string_view command_id);

// "layerComp.apply": the comp "comp" names, switched to with `apply_layer_comp_by_id`.
engine::CommandResult layer_comp_apply(engine::Engine& engine, const nlohmann::json& params);

// Applies the comp `step` (+1 or -1) places from the last applied one, wrapping at both ends; without
// a listed last applied comp, +1 takes the first comp and -1 the last. The parameters are not read.
engine::CommandResult step_layer_comp(engine::Engine& engine, const nlohmann::json& params, int step);
// "layerComp.previous" and "layerComp.next".
engine::CommandResult previous_layer_comp(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult next_layer_comp(engine::Engine& engine, const nlohmann::json& params);

// "no document open" without an active document, "the document has no layer comps" when its list is
// empty.
engine::Availability require_layer_comps(const engine::Engine& engine);
// "no document open"; "no comp has been applied over the document state" without a snapshot.
engine::Availability require_last_document_state(const engine::Engine& engine);

// The comp commands below read "comp" with `resolve_comp_param` against the current document and
// change comps on the copy of one edit transaction, so a failure leaves document and history as they
// were. A key whose value has the wrong JSON type counts as absent unless a comment says otherwise.

// "layerComp.new": a comp of the whole current state, appended and made the last applied comp.
// "name" (default "Layer Comp N", the smallest N from 1 that no comp bears), "comment",
// "visibility"/"position"/"appearance" (the apply flags, true by default). {"comp": id}.
engine::CommandResult layer_comp_new(engine::Engine& engine, const nlohmann::json& params);
// "layerComp.update": records the current state again into one comp or, with "comp": "*", every comp;
// "what" (all|visibility|position|appearance, default all) chooses the aspect. {"updated": [ids]}.
engine::CommandResult layer_comp_update(engine::Engine& engine, const nlohmann::json& params);
// "layerComp.delete" {"deleted": id}; "layerComp.duplicate" (a copy named "{name} copy" right after
// the source) {"comp": new id}; "layerComp.rename" ("name", non-empty) and "layerComp.setComment"
// ("comment") {"comp": id}.
engine::CommandResult layer_comp_delete(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult layer_comp_duplicate(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult layer_comp_rename(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult layer_comp_set_comment(engine::Engine& engine, const nlohmann::json& params);
// "layerComp.setOptions": any of "visibility", "position", "appearance" (bools), "name" (may be
// empty), "comment"; at least one must be given. {"comp": id}.
engine::CommandResult layer_comp_set_options(engine::Engine& engine, const nlohmann::json& params);
// "layerComp.restoreLastDocumentState": every aspect of the snapshot taken before the first comp
// switch comes back and no comp counts as applied; the snapshot stays. Null.
engine::CommandResult layer_comp_restore_last_document_state(engine::Engine& engine,
                                                             const nlohmann::json& params);
// "layerComp.updateWarnings": the comps that name deleted layers; with "clear": true those states
// are dropped as one step (none when there is nothing to drop). {"warnings": [...], "count": n}.
engine::CommandResult layer_comp_update_warnings(engine::Engine& engine, const nlohmann::json& params);
// "layerComp.list": reads only.
engine::CommandResult layer_comp_list(engine::Engine& engine, const nlohmann::json& params);

// The id a new comp gets: 1 for an empty list, else one past the largest id, wrapping past the
// largest 32-bit value to 1 (0 is never given) and stepping on while a comp holds it.
uint32_t new_layer_comp_id(const std::vector<doc::LayerComp>& comps);

// "file.export.layerCompsToFiles": one flat image file per chosen comp, each from a private copy of
// the document switched to that comp; the document and its history stay as they were.
// {"files": [paths]} in list order.
engine::CommandResult export_layer_comps_to_files(engine::Engine& engine, const nlohmann::json& params);
// The files Layer Comps to Files with these parameters writes, in list order.
std::vector<std::string> layer_comp_files_targets(const engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
