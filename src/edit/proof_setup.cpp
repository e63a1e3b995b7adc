// Per-document proof records.
#include "edit/proof_setup.hpp"

namespace qv::edit {

prefs::ProofSetup& proof_setup_entry(engine::Engine& engine, uint64_t document_id) {
  auto it = engine.proof_setups.find(document_id);
  // emplace yields the stored record, so the reference returned below is to the engine's own entry
  // and changes made through it last.
  if (it == engine.proof_setups.end()) it = engine.proof_setups.emplace(document_id, prefs::default_proof_setup()).first;
  return it->second;
}

// Being a copy, the result does not follow later changes.
prefs::ProofSetup proof_setup_for_document(const engine::Engine& engine, uint64_t document_id) {
  const auto it = engine.proof_setups.find(document_id);
  return it != engine.proof_setups.end() ? it->second : prefs::default_proof_setup();
}

}  // namespace qv::edit
