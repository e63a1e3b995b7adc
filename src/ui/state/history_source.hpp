// The state each document's History Brush paints from, as the History panel chose it: held by the
// state's snapshot, not its place in the list, because older states drop and the places shift.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "i18n/phrase.hpp"

namespace qv::doc {
struct Document;
}
namespace qv::engine {
struct DocumentSlot;
}

namespace qv::ui {

struct AppState;

// A chosen state: its snapshot (held weakly, so a state the history let go of is gone here too, and a
// snapshot never stands for a state of another document), its label, and whether the stroke that could
// not paint from it said so already.
struct HistoryBrushSource {
  std::weak_ptr<const doc::Document> snapshot;
  std::string label;
  bool told = false;
};
// By document id; none for a document means the oldest state the history holds.
using HistoryBrushSources = std::map<uint64_t, HistoryBrushSource>;

// The History panel's row of the chosen state: 0 the oldest undo state, the undo count the current one,
// then the states to redo (the next one first). None when the history no longer holds it.
std::optional<uint64_t> history_source_row(const engine::DocumentSlot& slot,
                                           const HistoryBrushSource& source);
// The panel's row of the active document's chosen state; none without a choice or once it is dropped.
std::optional<uint64_t> history_brush_source_row(const AppState& state, const engine::DocumentSlot& slot);

// Makes row `row` of the slot's history (as `history_source_row` counts) the History Brush's source.
// False, choosing nothing, past the rows.
bool set_history_brush_source(AppState& state, const engine::DocumentSlot& slot, uint64_t row);

// What a History Brush stroke on the slot sends as its "state": the chosen state's index now (0 the
// oldest undo state, the undo count the current document), or none for the oldest state, the engine's
// own choice. A chosen state that cannot serve (dropped from the history, undone, or of another size or
// mode than the document) falls back to none, and the first stroke that falls back gets `notice` to say
// so; a dropped choice is forgotten with it.
struct HistoryBrushState {
  std::optional<uint64_t> state;
  std::optional<i18n::Phrase> notice;
};
HistoryBrushState history_brush_state(AppState& state, const engine::DocumentSlot& slot);

// The History Brush options' caption over the active document: "Paints from: {state}" for a chosen
// state it can paint from, else the default's caption.
std::string history_brush_caption(const AppState& state);

// Forgets the choices of documents no slot holds.
void forget_closed_history_sources(AppState& state);

}  // namespace qv::ui
