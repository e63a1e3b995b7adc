/*
 * Compares the engine's present state with a stamp the caller keeps, and overwrites the stamp only
 * when something differs. The first call on a fresh stamp reports a change, and the next reports
 * none while the state stays the same.
 */
#include "ui/state/engine_stamp.hpp"

#include "i18n/i18n.hpp"

namespace qv::ui {

namespace {

// Owner equality: an empty pointer matches only an empty kept one, since an expired one keeps its owner.
template <typename T>
bool same_owner(const std::weak_ptr<const T>& kept, const std::shared_ptr<const T>& now) {
  // Neither ordering before the other means both share one control block, which works without
  // locking the weak pointer.
  return !kept.owner_before(now) && !now.owner_before(kept);
}

}  // namespace

bool engine_answers_changed(EngineStamp& stamp, const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  const size_t jobs = engine.jobs.running_jobs.size();
  const size_t language = i18n::current_language().index;
  const std::shared_ptr<const doc::Document> snapshot = slot ? slot->document : nullptr;
  // Without an active slot the revision and layer selection are left out of the comparison, as
  // there is nothing to read them from.
  const bool same = stamp.taken && same_owner(stamp.catalogue, engine.catalogue) && same_owner(stamp.snapshot, snapshot) &&
                    stamp.document == engine.active_document && stamp.jobs == jobs &&
                    stamp.language == language &&
                    (!slot || (stamp.revision == slot->revision && stamp.active == slot->active_layer_id &&
                               stamp.selected == slot->selected_layers));
  if (same) return false;
  stamp.taken = true;
  // Kept weakly, so a stamp does not prolong the life of a catalogue or snapshot.
  stamp.catalogue = engine.catalogue;
  stamp.snapshot = snapshot;
  stamp.document = engine.active_document;
  stamp.jobs = jobs;
  stamp.language = language;
  stamp.revision = slot ? slot->revision : 0;
  stamp.active = slot ? slot->active_layer_id : std::nullopt;
  if (slot) stamp.selected = slot->selected_layers;  // within the kept capacity once steady
  else stamp.selected.clear();
  return true;
}

}  // namespace qv::ui
