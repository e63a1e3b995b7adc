#include "ui/canvas/render/transform_preview.hpp"
#include "ui/canvas/view/display.hpp"

#include <algorithm>
#include <cmath>

#include "compose/bounds.hpp"
#include "compose/effects.hpp"
#include "doc/tree.hpp"
#include "edit/layers/edits.hpp"
#include "ui/canvas/gestures/gradient_handles.hpp"
#include "ui/canvas/render/previews.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/render/dialog_previews.hpp"

namespace qv::ui {

namespace {

// A layer whose look depends on what lies below it at any depth: its move cannot be bounded by its own
// pixels.
bool reaches_below(const doc::Layer& layer) {
  if (std::holds_alternative<doc::Adjustment>(layer.content)) return !layer.clipped;
  if (const auto* g = std::get_if<doc::GroupContent>(&layer.content); g && layer.blend == color::BlendMode::PassThrough)
    return std::any_of(g->children.begin(), g->children.end(), reaches_below);
  return false;
}

std::optional<DisplayedDocument> move_drag_preview(AppState& state, size_t index) {
  auto& cache = state.canvas.move_preview;
  const ToolPointerState& tools = state.canvas.tools;
  if (!tools.stroke || tools.stroke->tool != Tool::Move) {
    cache.reset();
    return std::nullopt;
  }
  const engine::DocumentSlot& slot = state.engine.slots.at(index);
  if (!slot.document) return std::nullopt;
  const doc::Document& d = *slot.document;
  const StrokeRecord& r = *tools.stroke;
  const std::array<double, 2> last = r.points.empty() ? r.start : std::array<double, 2>{r.points.back().x, r.points.back().y};
  auto offset = [](double v) {
    return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(std::round(v), -10'000'000.0, 10'000'000.0));
  };
  const std::pair<int32_t, int32_t> off{offset(last[0] - r.start[0]), offset(last[1] - r.start[1])};
  if (!cache || cache->document_key != d.id || cache->revision != slot.revision) {
    std::vector<doc::LayerId> ids;
    for (doc::LayerId id : engine::selected_layers_in_order(slot))
      if (const doc::Layer* l = doc::find_layer(d, id); l && !l->locks.position && !l->locks.all) ids.push_back(id);
    if (ids.empty()) return std::nullopt;
    const geom::Rect canvas = doc::canvas_rect(d);
    std::optional<geom::Rect> bounds = geom::Rect{};
    for (doc::LayerId id : ids) {
      const doc::Layer* l = doc::find_layer(d, id);
      const std::optional<geom::Rect> b = l && !reaches_below(*l) ? compose::layer_content_bounds(*l, canvas) : std::nullopt;
      if (!b) {
        bounds.reset();
        break;
      }
      bounds = geom::rect_union(*bounds, *b);
    }
    cache = MovePreviewCache{std::move(ids), {}, d.id, slot.revision, canvas, bounds, nullptr};
  }
  if (off == std::pair<int32_t, int32_t>{0, 0} && !cache->preview) return std::nullopt;
  if (cache->preview && cache->offsets.back() == off)
    return DisplayedDocument{cache->preview, kMovePreviewKeyBase + cache->offsets.size()};
  auto moved = std::make_shared<doc::Document>(d);
  for (doc::LayerId id : cache->layer_ids)
    if (doc::Layer* l = doc::find_layer(*moved, id)) edit::translate_layer_deep(*moved, *l, off.first, off.second);
  cache->preview = std::move(moved);
  cache->offsets.push_back(off);
  return DisplayedDocument{cache->preview, kMovePreviewKeyBase + cache->offsets.size()};
}

}  // namespace

DisplayedDocument displayed_document(AppState& state, size_t index) {
  const engine::DocumentSlot& slot = state.engine.slots.at(index);
  // The open adjustment dialog's preview of this very revision.
  if (const AdjustDialogPreview* p = adjust_dialog_preview(state, index); p && p->produced() && p->revision == slot.revision)
    return {p->document, p->display_key};
  if (state.engine.active_document == index) {
    // A free transform shows the document with its content lifted off; the overlay draws it moved.
    if (auto lifted = transform_preview_document(state, index)) return {std::move(lifted->first), lifted->second};
    // An open warp session shows the layer as its commit would leave it.
    const ModalSessions& warps = state.modal_sessions;
    if (warps.puppet && warps.puppet->preview && warps.puppet->original == slot.document)
      return {warps.puppet->preview, warps.puppet->preview_key};
    if (warps.perspective && warps.perspective->preview && warps.perspective->original == slot.document)
      return {warps.perspective->preview, warps.perspective->preview_key};
    if (auto moved = move_drag_preview(state, index)) return std::move(*moved);
  }
  // An open Layer Style or Warp Text dialog shows its document as its OK would leave it.
  if (state.hooks.dialog_preview_document)
    if (auto [shown, key] = state.hooks.dialog_preview_document(state, index); shown) return {std::move(shown), key};
  // A brush stroke being dragged shows its live preview while the document is still the one it began on.
  const ToolPointerState& tools = state.canvas.tools;
  if (tools.stroke && tools.live && slot.document && tools.live->document_key == slot.document->id &&
      tools.live->revision == slot.revision)
    if (engine::DocumentPtr painted = tools.live->stroke->document())
      return {std::move(painted), tools.live->preview_id + tools.live->changed.size()};
  // The adjustment editor's edit in progress shows before it is committed.
  if (auto edited = adjustment_edit_preview(state, index)) return {std::move(edited->first), edited->second};
  // A gradient drag, on the canvas's handles or the gradient editor's ramp, before its release commits it.
  if (auto gradient = gradient_preview_document(state, index)) return {std::move(gradient->document), gradient->key};
  return {slot.document, 0};
}

int32_t tree_effects_reach(std::span<const doc::Layer> layers) {
  int32_t reach = 0;
  for (const doc::Layer& layer : layers) {
    if (!layer.visible) continue;
    int32_t own = compose::has_enabled_effects(layer) ? compose::effects_extent(layer) : 0;
    if (const auto* group = std::get_if<doc::GroupContent>(&layer.content))
      own = base::saturating_add_i32(own, tree_effects_reach(group->children));
    reach = std::max(reach, own);
  }
  return reach;
}

std::optional<geom::Rect> slot_edit_rect(const engine::DocumentSlot& slot) {
  if (!slot.dirty_region) return std::nullopt;
  if (slot.dirty_region->empty() || !slot.document) return *slot.dirty_region;
  return geom::rect_grown(*slot.dirty_region, tree_effects_reach(slot.document->layers));
}

namespace {

bool is_move_key(uint64_t key) { return key == 0 || key >= kMovePreviewKeyBase; }

// The offset a Move preview key was built at; none for a key the cache does not hold.
std::optional<std::pair<int32_t, int32_t>> move_offset(const MovePreviewCache& cache, uint64_t key) {
  if (key == 0) return std::pair<int32_t, int32_t>{0, 0};
  const uint64_t n = key - kMovePreviewKeyBase;
  if (n == 0 || n > cache.offsets.size()) return std::nullopt;
  return cache.offsets[n - 1];
}

std::optional<geom::Rect> move_change(const DisplayChange& c, uint64_t old_key, const MovePreviewCache* move) {
  const bool same_revision = c.new_revision == c.old_revision;
  const bool empty_step = c.new_revision == c.old_revision + 1 && c.slot_edit_rect && c.slot_edit_rect->empty();
  if (!(same_revision || empty_step) || !move) return std::nullopt;
  if (move->document_key != c.document_key || move->revision != c.new_revision) return std::nullopt;
  if (!is_move_key(old_key) || !is_move_key(c.new_key) || old_key == c.new_key) return std::nullopt;
  if (!move->bounds) return std::nullopt;
  const auto from = move_offset(*move, old_key), to = move_offset(*move, c.new_key);
  if (!from || !to) return std::nullopt;
  if (move->bounds->empty()) return geom::Rect{};
  auto at = [&](std::pair<int32_t, int32_t> off) {
    const geom::Rect moved = geom::rect_grown(geom::rect_translated(*move->bounds, off.first, off.second), 1);
    const geom::Rect r = geom::rect_intersect(moved, move->document_rect);
    return r.empty() ? geom::Rect{} : r;
  };
  const geom::Rect u = geom::rect_union(at(*from), at(*to));
  if (u.empty()) return geom::Rect{};
  return geom::rect_grown(u, c.effects_reach);
}

}  // namespace

std::optional<geom::Rect> display_change_rect(const DisplayChange& c, const MovePreviewCache* move,
                                              const LiveStrokePreview* live, const AdjustDialogPreview* dialog) {
  const uint64_t old_key = c.old_combined_key ^ c.transform_identity;
  // An ordinary edit: the slot knows the rectangle it changed (or that it does not know it).
  if (c.new_revision == c.old_revision + 1 && old_key == c.new_key) return c.slot_edit_rect;
  // The adjustment dialog's preview, switched on or changed within one generation: what it changed.
  if (dialog && c.new_revision == c.old_revision && dialog->document_key == c.document_key &&
      dialog->revision == c.new_revision) {
    const uint64_t base = adjust_preview_key_base(dialog->generation);
    const bool from_document = old_key == 0 && c.new_key != 0 && (c.new_key & kAdjustPreviewKeyMask) == base;
    const bool within = (old_key & kAdjustPreviewKeyMask) == base &&
                        (c.new_key == 0 || (c.new_key & kAdjustPreviewKeyMask) == base);
    if (from_document || within) return dialog->pending;
  }
  if (auto moved = move_change(c, old_key, move)) return moved;
  // A live stroke: the rectangles it painted since the key shown.
  if (!live || live->document_key != c.document_key || live->revision != c.new_revision ||
      c.new_revision != c.old_revision || c.new_key != live->preview_id + live->changed.size())
    return std::nullopt;
  size_t first = 0;
  if (old_key != 0) {
    if (old_key < live->preview_id || old_key - live->preview_id > live->changed.size()) return std::nullopt;
    first = static_cast<size_t>(old_key - live->preview_id);
  }
  geom::Rect u;
  for (size_t i = first; i < live->changed.size(); ++i) u = geom::rect_union(u, live->changed[i]);
  if (u.empty()) return geom::Rect{};
  return geom::rect_grown(u, c.effects_reach);
}

}  // namespace qv::ui
