#include "ui/canvas/render/transform_preview.hpp"

#include "edit/layers/free_transform.hpp"
#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "geom/project_quad.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

bool transform_shown_in_stack(const AppState& state) {
  const TransformPreview* p = state.transform_preview.get();
  return p && p->original && state.transform_edit && !state.transform_edit->warp &&
         !state.transform_edit->selection && !state.transform_edit->target;
}

namespace {

// The session's document with the Free Transform edit applied for the current quad; none when the quad
// cannot be placed (degenerate, collapsing) or the edit refuses, and then the lifted picture shows.
engine::DocumentPtr placed_document(TransformPreview& p, const TransformSession& s) {
  if (p.placed && p.placed_quad == s.quad) return p.placed;
  std::array<geom::Point, 4> quad{};
  for (size_t i = 0; i < 4; ++i) quad[i] = {s.quad[i][0], s.quad[i][1]};
  const auto matrix = geom::rect_to_quad_homography(s.rect, quad);
  if (!matrix || !geom::invert_matrix3(*matrix)) return nullptr;
  edit::TransformSpec spec;
  spec.layer = s.layer;
  spec.matrix = *matrix;
  spec.affine = edit::affine_form(*matrix);
  spec.interpolation = edit::parse_interpolation(s.interpolation);
  auto copy = std::make_shared<doc::Document>(*p.original);
  if (!edit::free_transform_document(*copy, spec)) return nullptr;
  p.placed = std::move(copy);
  p.placed_quad = s.quad;
  ++p.placements;
  return p.placed;
}

}  // namespace

std::optional<std::pair<engine::DocumentPtr, uint64_t>> transform_preview_document(const AppState& state,
                                                                                   size_t index) {
  TransformPreview* p = state.transform_preview.get();
  if (!p || !p->document || !state.transform_edit || state.engine.active_document != index ||
      index >= state.engine.slots.size())
    return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document || slot.document->id != p->document->id) return std::nullopt;
  if (transform_shown_in_stack(state)) {
    const TransformSession& s = *state.transform_edit;
    const std::array<std::array<double, 2>, 4> untouched{
        {{s.rect[0], s.rect[1]}, {s.rect[2], s.rect[1]}, {s.rect[2], s.rect[3]}, {s.rect[0], s.rect[3]}}};
    if (s.quad == untouched) return std::pair{p->original, kTransformPreviewKeyBase + p->session};
    // Each placement its own key, so the canvas composites it afresh; sessions stay below 2^24.
    if (engine::DocumentPtr placed = placed_document(*p, s))
      return std::pair{std::move(placed),
                       kTransformPreviewKeyBase + p->session + ((p->placements % 4095 + 1) << 24)};
    p->placed.reset();
  }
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
