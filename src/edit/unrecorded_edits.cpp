// Data sets stored without an undo step.
#include "edit/unrecorded_edits.hpp"

#include "engine/engine.hpp"

namespace qv::edit {

using namespace engine;

base::expected<void, CommandError> store_data_sets(Engine& engine, std::vector<doc::DataSet> sets,
                                                   bool append) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  doc::Document copy = *slot->document;
  std::vector<doc::DataSet>& list = copy.variables.data_sets;
  if (append)
    list.insert(list.end(), std::make_move_iterator(sets.begin()), std::make_move_iterator(sets.end()));
  else {
    list = std::move(sets);
    // The set applied last went with the old list; its index would name another set or none.
    copy.variables.active.reset();
  }
  slot->document = std::make_shared<const doc::Document>(std::move(copy));
  ++slot->revision;
  return {};
}

void raise_view_revision(engine::DocumentSlot& slot) {
  const bool was_saved = !slot.modified();
  ++slot.revision;
  if (was_saved) slot.saved_revision = slot.revision;
  slot.dirty_region = geom::Rect{0, 0, 0, 0};
}

}  // namespace qv::edit
