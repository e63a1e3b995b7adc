/*
 * Turns a pending adjustment edit into something to show without changing the open document. One
 * path caches a full-size edited copy; the other composites a reduced proxy on the CPU, uploads it
 * as a texture and returns a callback to draw it. Both apply the edit through the same helper and
 * keep their results in the canvas's shared preview state, where document id and revision decide
 * whether a result is still usable.
 */
#include "ui/canvas_previews.hpp"

#include <cmath>
#include <string>

#include "commands/adjust/adjust_params.hpp"
#include "compose/composite.hpp"
#include "compose/proxy.hpp"
#include "doc/tree.hpp"
#include "ui/app_state.hpp"
#include "ui/canvas_view.hpp"
#include "ui/gpu_status.hpp"

namespace qv::ui {

namespace {

// Order-sensitive rolling hash that continues from h, so calls can be chained; overflow wraps.
// Starting from 2, the text "a" gives 2 * 31 + 97 = 159.
uint64_t hash31(uint64_t h, std::string_view text) {
  for (const unsigned char b : text) h = h * 31 + b;
  return h;
}

}  // namespace

uint64_t adjustment_edit_key(const PendingAdjustmentEdit& edit) {
  return hash31(edit.layer, edit.params.dump()) + 1;
}

// Yields nullopt only when the layer is missing or isn't an adjustment. Parameters that fail to
// parse still yield a copy, with the layer left as it was.
std::optional<engine::DocumentPtr> apply_adjustment_edit(const doc::Document& document, const PendingAdjustmentEdit& edit) {
  const doc::Layer* layer = doc::find_layer(document, edit.layer);
  const auto* current = layer ? std::get_if<doc::Adjustment>(&layer->content) : nullptr;
  if (!current) return std::nullopt;
  auto parsed = commands::parse_adjustment_params(commands::adjustment_kind_id(current->index()), edit.params, current,
                                                  document.mode);
  // The layer is looked up again in the copy because the earlier pointer refers to the source
  // document, which must stay unchanged.
  auto copy = std::make_shared<doc::Document>(document);
  if (parsed) std::get<doc::Adjustment>(doc::find_layer(*copy, edit.layer)->content) = std::move(*parsed);
  return copy;
}

// The index must be valid here, unlike in the proxy path, which checks it. While document,
// revision and key all match, repeated calls return the same shared copy.
std::optional<std::pair<engine::DocumentPtr, uint64_t>> adjustment_edit_preview(AppState& state, size_t index) {
  if (!state.pending_adjustment_edit) return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots.at(index);
  if (!slot.document) return std::nullopt;
  const PendingAdjustmentEdit& edit = *state.pending_adjustment_edit;
  const uint64_t key = adjustment_edit_key(edit);
  AdjustmentLayerPreview& p = state.canvas.adjust_layer_preview;
  if (p.shown && p.shown_document == slot.document->id && p.shown_revision == slot.revision && p.shown_key == key)
    return std::pair{p.shown, key};
  auto edited = apply_adjustment_edit(*slot.document, edit);
  if (!edited) return std::nullopt;
  p.shown = std::move(*edited);
  p.shown_document = slot.document->id;
  p.shown_revision = slot.revision;
  p.shown_key = key;
  return std::pair{p.shown, key};
}

std::optional<CanvasViewCallback> refresh_adjustment_layer_preview(AppState& state, size_t index, const CanvasRect& rect,
                                                                   const CanvasView& view, bool flipped) {
  if (!state.gpu_canvas || flipped || !state.pending_adjustment_edit || index >= state.engine.slots.size())
    return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document) return std::nullopt;
  const doc::Document& d = *slot.document;
  // Widening before multiplying keeps large sizes exact: 70000 x 70000 is 4,900,000,000, more than
  // 32 bits hold.
  if (uint64_t{d.width} * d.height <= kLargePreviewPixels) return std::nullopt;
  // A proxy keeps the look of pixels only: effects, vector masks and drawn geometry would show at the
  // wrong size, so such documents preview the edit at full size on the document's own path.
  if (!compose::is_proxy_safe(d)) return std::nullopt;
  const PendingAdjustmentEdit& edit = *state.pending_adjustment_edit;
  const doc::Layer* edited = doc::find_layer(d, edit.layer);
  if (!edited || !std::holds_alternative<doc::Adjustment>(edited->content)) return std::nullopt;
  GpuCanvas& g = *state.gpu_canvas;
  AdjustmentLayerPreview& p = state.canvas.adjust_layer_preview;
  const uint32_t f = proxy_factor(d.width, d.height);
  // Parameters are not part of this test, so dragging a control reuses the proxy and only
  // composites again.
  if (!p.proxy || p.proxy_document != d.id || p.proxy_revision != slot.revision || p.proxy_factor != f) {
    p.proxy = std::make_shared<const doc::Document>(compose::build_proxy_document(d, f));
    p.proxy_document = d.id;
    p.proxy_revision = slot.revision;
    p.proxy_factor = f;
  }
  const doc::Document& proxy = *p.proxy;
  // The picture depends on the revision and the layer as much as on the parameters: an edit of the
  // document or the same parameters on another layer is another picture.
  uint64_t h = f;
  h = h * 31 + slot.revision;
  h = h * 31 + edit.layer;
  h = hash31(h, edit.params.dump());
  const uint64_t key = adjustment_preview_texture_key(d.id);
  // A matching hash isn't enough: the texture must also still exist at the proxy's size, or it is
  // rendered again.
  const bool current = p.rendered && p.rendered_document == d.id && p.rendered_hash == h &&
                       g.has_document_texture(key, proxy.width, proxy.height);
  if (!current) {
    auto applied = apply_adjustment_edit(proxy, edit);
    if (!applied) return std::nullopt;
    const double t0 = ui_clock_ms();
    const compose::RgbaBuffer composite = compose::composite_document(**applied);
    const double t1 = ui_clock_ms();
    // The render record below is written only after a successful upload, so a failed one is never
    // recorded as current.
    if (!g.upload_full_image(key, composite, d.depth != raster::SampleType::U8)) return std::nullopt;
    set_refresh_status(state.canvas.perf, "proxy", composite.rect.area(), t1 - t0, ui_clock_ms() - t1);
    p.rendered = true;
    p.rendered_document = d.id;
    p.rendered_hash = h;
  }
  // Display settings are applied on every call, even when the texture is reused, since the hash
  // doesn't cover them.
  refresh_display_lut(state, d, key);
  g.set_preview32(key, canvas_preview32(state, d));
  const auto ff = static_cast<float>(f);
  CanvasView reduced = view;
  // Keeps the on-screen size and position the same. With factor 4, zoom 0.5 becomes 2 and center
  // (2000, 1200) becomes (500, 300).
  reduced.zoom = view.zoom * ff;
  reduced.center = {view.center.first / ff, view.center.second / ff};
  CanvasViewCallback cb;
  cb.rect = rect;
  cb.mapping = CanvasMapping::of(rect, reduced, false);
  cb.document_key = key;
  cb.width = proxy.width;
  cb.height = proxy.height;
  return cb;
}

}  // namespace qv::ui
