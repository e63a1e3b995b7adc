#include "ui/canvas/render/transform_preview.hpp"

#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

std::optional<std::pair<engine::DocumentPtr, uint64_t>> transform_preview_document(const AppState& state, size_t index) {
  const TransformPreview* p = state.transform_preview.get();
  if (!p || !p->document || !state.transform_edit || state.engine.active_document != index ||
      index >= state.engine.slots.size())
    return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document || slot.document->id != p->document->id) return std::nullopt;
  return std::pair{p->document, kTransformPreviewKeyBase + p->session};
}

void drop_transform_session(AppState& state) {
  state.transform_edit.reset();
  state.transform_preview.reset();
}

void cancel_transform(AppState& state) {
  const bool copy = state.transform_edit && state.transform_edit->copy;
  drop_transform_session(state);
  if (!copy) return;
  // The duplicate made for the session is the newest step: take it back and leave nothing to redo.
  (void)engine::execute_command(state.engine, "edit.undo", nlohmann::json::object(), false);
  if (engine::DocumentSlot* slot = engine::active_slot(state.engine)) slot->history.redo.clear();
  sync_document_views(state);
}

std::string transform_texture_name(uint64_t session) { return "transform-" + std::to_string(session); }

}  // namespace qv::ui
