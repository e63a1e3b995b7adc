// The end of every document-changing command: install the edited copy, tidy the layer selection and
// clamp the channel view to it, then merge into the previous undo step (same "coalesce" key) or push a new one and trim the history
// to its budget; bump the revision. A failed edit leaves the slot untouched.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/command_error.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"

namespace qv::engine {

// What an edit tells the commit.
struct EditResult {
  std::string label;                         // history label
  std::optional<doc::LayerId> active_layer;  // active afterwards; absent keeps the remembered one
  bool clear_active_layer = false;           // no layer is active afterwards
  nlohmann::json value;                      // the command's result
};

// The result most edits end with: a label, optionally the layer active afterwards, and the command's value.
inline EditResult edit_result(std::string label, std::optional<doc::LayerId> active = std::nullopt,
                              nlohmann::json value = nullptr) {
  EditResult r;
  r.label = std::move(label);
  r.active_layer = active;
  r.value = std::move(value);
  return r;
}

// What an edit returns: its result, or the error that leaves the document as it was.
using EditOutcome = base::expected<EditResult, CommandError>;

// An edit's early failure.
inline EditOutcome edit_failure(CommandError e) { return base::unexpected(std::move(e)); }

using EditFn = std::function<EditOutcome(doc::Document& copy)>;

// Copies the active document, runs the edit on the copy and commits it. NoActiveDocument before any
// copy when there is no active slot; the edit's error is returned unchanged with nothing installed.
CommandResult commit_edit(Engine& engine, const EditFn& edit);

// The commit steps on their own, for callers that built the new document themselves (job apply
// steps): `previous` must be the slot's current document.
void commit_document(Engine& engine, DocumentSlot& slot, doc::Document edited, const std::string& label,
                     std::optional<doc::LayerId> active_layer);

// Puts back from `before`, in every tile of `after` that the edit replaced, created or removed, every
// sample other than `channel` (colour channels then alpha, so the alpha is restored too); a channel at
// or beyond the pixel's sample count restores the whole tile. Tiles still shared with `before` are not
// read; worked tiles that end up all default pixel are dropped. Nothing happens when the formats differ.
void restrict_surface_to_channel(const raster::Surface& before, raster::Surface& after, uint32_t channel);

// restrict_surface_to_channel on one layer: its pixels (or the rendering of type, a shape or a smart
// object) in `previous` against its raster pixels in `edited`. A layer missing from either document,
// without pixels before, or not a raster layer of the same format afterwards is left as it is.
// commit_document applies this to every layer the edit wrote while a component is targeted.
void restrict_edit_to_channel(const doc::Document& previous, doc::Document& edited, doc::LayerId layer,
                              uint32_t channel);

// A view-state step: the revision goes up by one, the saved revision follows when the two were equal (a
// view change never marks a saved document as changed) and the whole document is redrawn.
void view_state_changed(DocumentSlot& slot);

// Installs `edited`, the slot's document with only its view state changed (the timeline's current
// frame), as a view-state step: no undo step and no merge into one, so stepping through frames thirty
// times a second neither fills the history nor marks a saved document as changed. No pixel changed, so
// the canvas keeps its picture; an edit that also changes pixels sets the slot's dirty region after.
void commit_view_step(DocumentSlot& slot, doc::Document edited);
// commit_edit's form for such edits: the same copy, edit and failure rules, committed as a view step.
CommandResult commit_view_edit(Engine& engine, const EditFn& edit);

// Shows the slot's newest step as "Transform Again": the command calls it right after its own commit,
// whether that pushed a step or merged into one.
void relabel_transform_again(DocumentSlot& slot);

// What a run of several commits may change in a slot, taken before the first so that a run failing
// part-way can be undone whole: the document, the history, the layer selection and the coalesce key.
struct SlotRestorePoint {
  DocumentPtr document;
  History history;
  std::vector<doc::LayerId> selected_layers;
  std::optional<doc::LayerId> active_layer_id;
  std::optional<std::string> last_coalesce_key;
  uint64_t revision = 0;
  bool modified = false;
};
SlotRestorePoint slot_restore_point(const DocumentSlot& slot);
// Puts the slot back as it was at `point` (nothing when nothing was committed since) under a new
// revision, so caches redraw; a slot unmodified then is unmodified again.
void restore_slot(DocumentSlot& slot, SlotRestorePoint point);

}  // namespace qv::engine
