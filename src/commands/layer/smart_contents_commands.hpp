// A smart object's contents outside the layer: opened as a document of their own that writes back into
// the object when saved or closed with changes, and exported as the bytes the object holds or links.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

// "layer.smartObjects.editContents": decodes the contents into a new active document and links it to
// the layer. Result {"document": new slot index, "parentLayer": layer id}; the owner gets no undo step.
engine::CommandResult edit_smart_contents(engine::Engine& engine, const nlohmann::json& params);

// "layer.smartObjects.saveContents": write_back_contents for the active document; {"updated": bool}.
engine::CommandResult save_smart_contents(engine::Engine& engine, const nlohmann::json& params);

// Writes slot `index`'s document back into the smart object it was opened from, as one "Edit Contents"
// step of the owning document, and marks the contents document saved. False: the slot is out of range
// or is no contents document, and nothing happened. A failure changes neither document.
base::expected<bool, engine::CommandError> write_back_contents(engine::Engine& engine, size_t index);

// Closes slot `index` without writing its edits back ("Don't Save"): its links as contents go first, so
// the engine's close finds nothing to write. The engine's close itself writes modified contents back.
engine::CloseOutcome close_contents_discarding(engine::Engine& engine, size_t index);

// "layer.smartObjects.exportContents": the contents' bytes, unchanged, written atomically to "path".
// Result {"path", "fileName", "bytes"}; the document is not touched.
engine::CommandResult export_smart_contents(engine::Engine& engine, const nlohmann::json& params);

// Availability of "Save Contents": "no document open", "this document isn't smart object contents".
engine::Availability require_contents_document(const engine::Engine& engine);

}  // namespace qv::commands
