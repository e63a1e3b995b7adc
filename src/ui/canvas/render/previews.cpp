/*
 * Produces the pictures drawn over the canvas while an adjustment or a filter is being edited,
 * before anything is committed to the document. The three refresh functions share one path: return
 * nothing if the preview does not apply, obtain a reduced document, composite and upload it if the
 * kept texture is stale, then let proxy_view_callback map it onto the full-size view. What was
 * last rendered is remembered in state.canvas, except for the adjustment dialog, whose offer says
 * itself whether it needs a refresh. Those records are written after a successful upload, so a
 * failed one is tried again on the next call.
 */
#include "ui/canvas/render/previews.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "algo/focus_levels.hpp"
#include "commands/adjust/adjust_params.hpp"
#include "compose/composite.hpp"
#include "compose/proxy.hpp"
#include "doc/tree.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/gestures/blur_handles.hpp"

namespace qv::ui {

namespace {

// Reading bytes as unsigned keeps the result the same whether char is signed or not. An empty text
// leaves h unchanged.
uint64_t hash31(uint64_t h, std::string_view text) {
  for (const unsigned char b : text) h = h * 31 + b;
  return h;
}

// Draws a reduced picture of `document` (size w × h at factor f, under texture `key`) over `rect`,
// covering the image rectangle `view` gives the document itself.
CanvasViewCallback proxy_view_callback(AppState& state, const doc::Document& document, uint64_t key, uint32_t f,
                                       uint32_t w, uint32_t h, const CanvasRect& rect, const CanvasView& view) {
  // The display settings are taken from the full-size document, although they are filed under the
  // reduced picture's key.
  refresh_display_lut(state, document, key);
  state.gpu_canvas->set_preview32(key, canvas_preview32(state, document));
  const auto ff = static_cast<float>(f);
  CanvasView reduced = view;
  // Zoom grows by the factor and the centre shrinks by it, so every point stays put on screen. At
  // factor 4, zoom 0.25 around (2000, 1000) becomes zoom 1 around (500, 250).
  reduced.zoom = view.zoom * ff;
  reduced.center = {view.center.first / ff, view.center.second / ff};
  CanvasViewCallback cb;
  cb.rect = rect;
  cb.mapping = CanvasMapping::of(rect, reduced, false);
  cb.document_key = key;
  cb.width = w;
  cb.height = h;
  return cb;
}

}  // namespace

uint64_t filter_preview_hash(uint32_t factor, uint64_t revision, uint64_t document, std::optional<doc::LayerId> layer,
                             std::string_view command, const nlohmann::json& params,
                             std::optional<std::string_view> view) {
  // For factor 2, revision 1 and document 5: 2 XOR 40503 is 40501, then × 31 + 5 is 1255536.
  // Without a layer the next step gives 38921616, with layer 0 it gives 38921617.
  uint64_t h = uint64_t{factor} ^ (revision * 40503);
  h = h * 31 + document;
  h = h * 31 + (layer ? *layer + 1 : 0);
  h = hash31(h, command);
  h = hash31(h, params.dump());
  // JSON puts quotes around a text, so a view named null still hashes differently from no view.
  return hash31(h, view ? nlohmann::json(*view).dump() : std::string("null"));
}

// Layer 3 with empty parameters {} goes 3 × 31 + 123 = 216, then 216 × 31 + 125 = 6821, so the key
// is 6822; layer 4 gets 7783.
uint64_t adjustment_edit_key(const PendingAdjustmentEdit& edit) {
  return hash31(edit.layer, edit.params.dump()) + 1;
}

std::optional<engine::DocumentPtr> apply_adjustment_edit(const doc::Document& document, const PendingAdjustmentEdit& edit) {
  const doc::Layer* layer = doc::find_layer(document, edit.layer);
  const auto* current = layer ? std::get_if<doc::Adjustment>(&layer->content) : nullptr;
  if (!current) return std::nullopt;
  // The kind is taken from the adjustment the layer holds now, so an edit can change its values
  // but not turn it into another kind.
  auto parsed = commands::parse_adjustment_params(commands::adjustment_kind_id(current->index()), edit.params, current,
                                                  document.mode);
  auto copy = std::make_shared<doc::Document>(document);
  // The layer is looked up again because the pointer found above belongs to the source document.
  // The copy has the same tree, so the lookup and the get succeed.
  if (parsed) std::get<doc::Adjustment>(doc::find_layer(*copy, edit.layer)->content) = std::move(*parsed);
  return copy;
}

// Holds one picture at a time. With an edit pending, an index out of range throws from at(),
// unlike in the refresh functions, which return nothing.
std::optional<std::pair<engine::DocumentPtr, uint64_t>> adjustment_edit_preview(AppState& state, size_t index) {
  if (!state.pending_adjustment_edit) return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots.at(index);
  if (!slot.document) return std::nullopt;
  const PendingAdjustmentEdit& edit = *state.pending_adjustment_edit;
  const uint64_t key = adjustment_edit_key(edit);
  AdjustmentLayerPreview& p = state.canvas.adjust_layer_preview;
  // The key covers layer and parameters only, so document and revision are compared separately. A
  // hit hands out the same shared document again.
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
  // The index is tested here because the slot is then read with the unchecked operator.
  if (!state.gpu_canvas || flipped || !state.pending_adjustment_edit || index >= state.engine.slots.size())
    return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document) return std::nullopt;
  const doc::Document& d = *slot.document;
  // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass for a small
  // document.
  if (uint64_t{d.width} * d.height <= kLargePreviewPixels) return std::nullopt;
  // A proxy keeps the look of pixels only: effects, vector masks and drawn geometry would show at the
  // wrong size, so such documents preview the edit at full size on the document's own path.
  if (!compose::is_proxy_safe(d)) return std::nullopt;
  const PendingAdjustmentEdit& edit = *state.pending_adjustment_edit;
  // Settled before the proxy is built, so an edit that cannot be shown does not cost a reduction.
  const doc::Layer* edited = doc::find_layer(d, edit.layer);
  if (!edited || !std::holds_alternative<doc::Adjustment>(edited->content)) return std::nullopt;
  GpuCanvas& g = *state.gpu_canvas;
  AdjustmentLayerPreview& p = state.canvas.adjust_layer_preview;
  const uint32_t f = proxy_factor(d.width, d.height);
  // The proxy is made from the unedited document, so the parameters are no reason to rebuild it:
  // dragging a slider only repeats the compositing below.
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
  // The document is compared apart from the hash, which does not include its id. The texture is
  // asked for as well, since it can be gone while the record still says rendered.
  const bool current = p.rendered && p.rendered_document == d.id && p.rendered_hash == h &&
                       g.has_document_texture(key, proxy.width, proxy.height);
  if (!current) {
    // The edit is applied to a copy of the proxy, which leaves the kept proxy clean for the next
    // set of parameters.
    auto applied = apply_adjustment_edit(proxy, edit);
    if (!applied) return std::nullopt;
    const double t0 = ui_clock_ms();
    const compose::RgbaBuffer composite = compose::composite_document(**applied);
    const double t1 = ui_clock_ms();
    // Returning here leaves the record as it was, so the hash of a picture that never arrived is
    // not stored.
    if (!g.upload_full_image(key, composite, d.depth != raster::SampleType::U8)) return std::nullopt;
    set_refresh_status(state.canvas.perf, "proxy", composite.rect.area(), t1 - t0, ui_clock_ms() - t1);
    p.rendered = true;
    p.rendered_document = d.id;
    p.rendered_hash = h;
  }
  return proxy_view_callback(state, d, key, f, proxy.width, proxy.height, rect, view);
}

std::optional<CanvasViewCallback> refresh_adjust_dialog_proxy(AppState& state, size_t index, const CanvasRect& rect,
                                                              const CanvasView& view, bool flipped, float scale) {
  if (!state.gpu_canvas || flipped || index >= state.engine.slots.size() || !state.engine.slots[index].document)
    return std::nullopt;
  // None means the dialog has no reduced preview to offer for this slot and scale.
  const std::optional<AdjustProxyOffer> offer = adjust_proxy_request(state, index, scale);
  if (!offer) return std::nullopt;
  GpuCanvas& g = *state.gpu_canvas;
  const doc::Document& proxy = *offer->proxy;
  const uint64_t key = proxy.id;
  // Either reason is enough: the proxy's content changed, or its texture is not there at the
  // proxy's size.
  if (offer->needs_refresh || !g.has_document_texture(key, proxy.width, proxy.height)) {
    const RefreshReport r = g.refresh_document_texture(key, proxy, std::nullopt);
    if (r.mode == "lost") return std::nullopt;  // the poll switches to the CPU canvas
    PerfTiming& perf = state.canvas.perf;
    set_refresh_status(perf, r.mode.starts_with("gpu") ? "gpu-adjust-proxy" : "adjust-proxy", r.pixels, r.first_ms,
                       r.second_ms);
    perf.gpu_uploads = 0;
    // Reported only after the refresh went through; a lost canvas returns above, before the
    // generation is passed on.
    adjust_proxy_on_gpu(state, offer->generation);
  }
  return proxy_view_callback(state, *state.engine.slots[index].document, key, offer->factor, proxy.width, proxy.height,
                             rect, view);
}

std::optional<CanvasViewCallback> refresh_filter_preview(AppState& state, size_t index, const CanvasRect& rect,
                                                         const CanvasView& view, bool flipped) {
  if (!state.gpu_canvas || flipped || index >= state.engine.slots.size()) return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document) return std::nullopt;
  // The adjustment dialog's own preview shows through the displayed document instead.
  if (const AdjustDialogPreview* p = adjust_dialog_preview(state, index); p && p->available) return std::nullopt;
  const auto dialog = std::find_if(state.dialogs.begin(), state.dialogs.end(), [](const OpenDialog& d) {
    return d.fields.is_object() && d.fields.contains("__filter");
  });
  if (dialog == state.dialogs.end()) {
    state.canvas.filter_preview.blur_levels.reset();  // the levels go with the dialog
    return std::nullopt;
  }
  // The dialog's OK runs on the document and layer it was opened on: the other documents show
  // themselves, and nothing is previewed once that layer is gone.
  const DialogTarget target = dialog_target(state, dialog->kind, dialog->fields);
  // The cache is kept while another document is displayed, so going back to the dialog's own can
  // reuse the picture.
  if (target.slot != index) return std::nullopt;
  const nlohmann::json& fields = dialog->fields;
  const auto on = fields.find("__preview");
  const auto command = fields.find("__command");
  // Only the JSON value true switches the preview on; a number 1 or the text "true" does not.
  if (on == fields.end() || *on != nlohmann::json(true) || command == fields.end() || !command->is_string())
    return std::nullopt;
  const nlohmann::json params = dialog_fields_to_params(fields);
  // A view into the dialog's own fields, valid while they are unchanged; here it feeds only the
  // hash.
  std::optional<std::string_view> shown_as;
  if (const auto v = fields.find("__view"); v != fields.end() && v->is_string())
    shown_as = v->get_ref<const std::string&>();
  const doc::Document& d = *slot.document;
  const uint32_t f = proxy_factor(d.width, d.height);
  const std::string& id = command->get_ref<const std::string&>();
  // The layer is part of the key: a second dialog with the same settings on another layer is another
  // picture, never the first one's kept.
  const uint64_t h = filter_preview_hash(f, slot.revision, d.id, target.layer, id, params, shown_as);
  const uint64_t key = filter_preview_texture_key(d.id);
  const bool high = d.depth != raster::SampleType::U8;
  FilterPreviewCache& cache = state.canvas.filter_preview;
  // Reads the canvas pointer on each use instead of holding a reference, and reports false when
  // the canvas is gone or refuses the image.
  auto upload = [&](const doc::Document& preview) {
    const double t0 = ui_clock_ms();
    const compose::RgbaBuffer composite = compose::composite_document(preview);
    const double t1 = ui_clock_ms();
    if (!state.gpu_canvas || !state.gpu_canvas->upload_full_image(key, composite, high)) return false;
    set_refresh_status(state.canvas.perf, "filter-preview", composite.rect.area(), t1 - t0, ui_clock_ms() - t1);
    return true;
  };
  // Two levels of reuse: this test covers the finished picture, the inner one its reduced source,
  // which outlives parameter changes. The revision is not compared here because the hash includes
  // it.
  if (!cache.valid || cache.document != d.id || cache.hash != h) {
    if (!cache.reduced || cache.reduced_document != d.id || cache.reduced_revision != slot.revision ||
        cache.reduced_factor != f) {
      cache.reduced = std::make_shared<const doc::Document>(reduce_for_filter_preview(d, f));
      cache.reduced_document = d.id;
      cache.reduced_revision = slot.revision;
      cache.reduced_factor = f;
    }
    // A pin or handle moved: the source and its blurred levels stay, only the focus map and the blend
    // are made again.
    if (!id.starts_with(kBlurGalleryPrefix))
      cache.blur_levels.reset();
    else if (!cache.blur_levels)
      cache.blur_levels = algo::hold_focus_levels();
    std::optional<engine::DocumentPtr> preview =
        run_filter_preview_reduced(state.engine, *cache.reduced, target.layer, id, params, f);
    // Tested again after the filter has run. Nothing has been recorded yet, so a later call starts
    // over.
    if (!state.gpu_canvas) return std::nullopt;
    if (preview && !upload(**preview)) return std::nullopt;
    // A filter that gave nothing is recorded too, with a null preview, so it is not run again
    // until the hash changes.
    cache.valid = true;
    cache.document = d.id;
    cache.revision = slot.revision;
    cache.hash = h;
    cache.preview = preview ? std::move(*preview) : nullptr;
    cache.factor = f;
  } else if (cache.preview && !state.gpu_canvas->has_document_texture(key, cache.preview->width, cache.preview->height)) {
    // The texture went (a pruning, a new GPU canvas) while the picture stayed: upload it again.
    if (!upload(*cache.preview)) return std::nullopt;
  }
  // Reached with a null preview on the first failure and on every later hit of the same hash.
  if (!cache.preview) return std::nullopt;
  return proxy_view_callback(state, d, key, cache.factor, cache.preview->width, cache.preview->height, rect, view);
}

}  // namespace qv::ui
