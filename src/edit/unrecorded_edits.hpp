// Changes that are not undo steps: data sets stored into the active document (a new snapshot and
// revision, the history untouched) and an item moved within one of the engine's preset lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
struct DocumentSlot;
}  // namespace qv::engine

namespace qv::edit {

// Appends the data sets after the document's own (append) or replaces them; installs the copy as the
// current snapshot and raises the revision, leaving history, layer selection, channel view, coalesce
// key and dirty region alone, so an undo goes back past the stored sets. NoActiveDocument without a
// document. Names are not checked for repeats. Replacing forgets which set was applied last.
base::expected<void, engine::CommandError> store_data_sets(engine::Engine& engine,
                                                           std::vector<doc::DataSet> sets, bool append);

// A change of the slot's view state (layer isolation, panel state): the revision rises so views redraw,
// but a document that was saved stays saved, and no dirty pixels are reported.
void raise_view_revision(engine::DocumentSlot& slot);

// Takes the item at `from` out and inserts it at `to`, or at the end when `to` is not below the
// shortened list's length. `from` must index the list (the caller has checked it).
template <typename T>
void move_list_item(std::vector<T>& list, size_t from, size_t to) {
  T item = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  const size_t at = std::min(to, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

}  // namespace qv::edit
