// The end of every document-changing command: install the edited copy, tidy the layer selection,
// then merge into the previous undo step (same "coalesce" key) or push a new one and trim the history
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

using EditFn = std::function<base::expected<EditResult, CommandError>(doc::Document& copy)>;

// Copies the active document, runs the edit on the copy and commits it. NoActiveDocument before any
// copy when there is no active slot; the edit's error is returned unchanged with nothing installed.
CommandResult commit_edit(Engine& engine, const EditFn& edit);

// The commit steps on their own, for callers that built the new document themselves (job apply
// steps): `previous` must be the slot's current document.
void commit_document(Engine& engine, DocumentSlot& slot, doc::Document edited, const std::string& label,
                     std::optional<doc::LayerId> active_layer);

// Copies back, for the tiles of the layer that differ between the two documents, every colour channel
// other than `component` from the previous document. A layer that is not a pixel layer in both
// documents (one the edit created, for instance) is left as it is.
void restrict_edit_to_channel(const doc::Document& previous, doc::Document& edited, doc::LayerId layer,
                              uint32_t component);

}  // namespace qv::engine
