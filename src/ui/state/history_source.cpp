#include "ui/state/history_source.hpp"

#include <algorithm>

#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// The slot's pointer to the snapshot of row `row` of its history, and the row's label; none past the rows.
struct Row {
  const engine::DocumentPtr* snapshot = nullptr;
  std::string_view label;
};
Row history_row(const engine::DocumentSlot& slot, uint64_t row) {
  const engine::History& h = slot.history;
  const uint64_t n = h.undo.size();
  if (row < n) return {&h.undo[row].document, h.undo[row].label};
  if (row == n) return {&slot.document, h.current_label};
  const uint64_t k = row - n - 1;  // the redo list keeps the next redo last
  if (k >= h.redo.size()) return {};
  const engine::HistoryEntry& e = h.redo[h.redo.size() - 1 - k];
  return {&e.document, e.label};
}

// The pixels of a state of another size or mode do not line up with the document's.
bool serves(const doc::Document& from, const doc::Document& now) {
  return from.width == now.width && from.height == now.height && from.mode == now.mode &&
         from.depth == now.depth;
}

// Whether a stroke can paint from row `row`: a state up to the current one, of the document's size and mode.
bool paints_from(const engine::DocumentSlot& slot, std::optional<uint64_t> row) {
  return row && *row <= slot.history.undo.size() &&
         serves(**history_row(slot, *row).snapshot, *slot.document);
}

HistoryBrushSource* find_source(HistoryBrushSources& sources, const engine::DocumentSlot& slot) {
  if (!slot.document) return nullptr;
  const auto it = sources.find(slot.document->id);
  return it == sources.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<uint64_t> history_source_row(const engine::DocumentSlot& slot,
                                           const HistoryBrushSource& source) {
  // While the weak pointer holds, the address names that snapshot alone.
  const std::shared_ptr<const doc::Document> held = source.snapshot.lock();
  if (!held) return std::nullopt;
  const engine::History& h = slot.history;
  const uint64_t rows = h.undo.size() + 1 + h.redo.size();
  // The oldest row first: two rows of one snapshot paint the same pixels, and the panel marks the first.
  for (uint64_t row = 0; row < rows; ++row)
    if (history_row(slot, row).snapshot->get() == held.get()) return row;
  return std::nullopt;
}

std::optional<uint64_t> history_brush_source_row(const AppState& state, const engine::DocumentSlot& slot) {
  if (!slot.document) return std::nullopt;
  const auto it = state.history_brush_sources.find(slot.document->id);
  return it == state.history_brush_sources.end() ? std::nullopt : history_source_row(slot, it->second);
}

bool set_history_brush_source(AppState& state, const engine::DocumentSlot& slot, uint64_t row) {
  const Row r = history_row(slot, row);
  if (!r.snapshot || !*r.snapshot || !slot.document) return false;
  state.history_brush_sources[slot.document->id] = {*r.snapshot, std::string(r.label), false};
  return true;
}

HistoryBrushState history_brush_state(AppState& state, const engine::DocumentSlot& slot) {
  HistoryBrushSource* source = find_source(state.history_brush_sources, slot);
  if (!source) return {};
  const std::optional<uint64_t> row = history_source_row(slot, *source);
  const uint64_t n = slot.history.undo.size();
  if (paints_from(slot, row)) {
    source->told = false;  // a later fall back is news again
    return {*row, std::nullopt};
  }
  HistoryBrushState out;
  if (!source->told) {
    const i18n::Phrase name = i18n::phrase(source->label);
    if (!row)
      out.notice = i18n::phrase(
          "History Brush source “{state}” is no longer in the history: painting from the oldest state",
          {{"state", name}});
    else if (*row > n)
      out.notice = i18n::phrase("History Brush source “{state}” is undone: painting from the oldest state",
                                {{"state", name}});
    else
      out.notice = i18n::phrase(
          "History Brush source “{state}” differs in size or mode: painting from the oldest state",
          {{"state", name}});
  }
  // A dropped state never comes back: the choice goes, and the oldest state is the source from now on.
  if (!row)
    state.history_brush_sources.erase(slot.document->id);
  else
    source->told = true;
  return out;
}

std::string history_brush_caption(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (slot && slot->document) {
    const auto it = state.history_brush_sources.find(slot->document->id);
    if (it != state.history_brush_sources.end() && paints_from(*slot, history_source_row(*slot, it->second)))
      return i18n::tr_format("Paints from: {state}", {{"state", i18n::tr(it->second.label)}});
  }
  return std::string(i18n::tr("Paints from the document's opening state"));
}

void forget_closed_history_sources(AppState& state) {
  std::erase_if(state.history_brush_sources, [&](const auto& entry) {
    return std::none_of(
        state.engine.slots.begin(), state.engine.slots.end(),
        [&](const engine::DocumentSlot& s) { return s.document && s.document->id == entry.first; });
  });
}

}  // namespace qv::ui
