// The proof each document is shown through: looked up by document id in the engine, created with the
// default proof the first time a proof command touches the document.
#pragma once

#include <cstdint>

#include "engine/engine.hpp"
#include "prefs/color_settings.hpp"

namespace qv::edit {

// The document's record for changing; the default proof (threshold 4, both views off) is stored first
// when the document has none.
prefs::ProofSetup& proof_setup_entry(engine::Engine& engine, uint64_t document_id);
// A copy of the document's record, or the default proof when it has none; stores nothing.
prefs::ProofSetup proof_setup_for_document(const engine::Engine& engine, uint64_t document_id);

}  // namespace qv::edit
