/*
 * Keeps a live preview of an open adjustment dialog and runs filters on reduced copies of a
 * document. adjust_dialog_preview caches one state: a base document with a clipped adjustment
 * layer for the target, rebuilt when the document, revision or target changes, and a result
 * holding the dialog's current parameters. adjust_proxy_request derives a shrunken version for
 * zoomed-out views, and adjust_preview_refresh_rect tells which visible pixels still need
 * refreshing. The filter functions keep no state and work in a scratch engine.
 */
#include "ui/canvas/render/dialog_previews.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>

#include "base/param_spec.hpp"
#include "commands/adjust/adjust_params.hpp"
#include "compose/proxy.hpp"
#include "doc/pixel_sizes.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/preview_engine.hpp"
#include "i18n/i18n.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/blur_handles.hpp"
#include "ui/canvas/gestures/refine_brush.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui {

namespace {

// The pointer goes into state.dialogs and holds only until that list changes. With several matches
// the first one wins.
const OpenDialog* first_dialog_with(const AppState& state, std::string_view marker) {
  for (const OpenDialog& d : state.dialogs)
    if (d.fields.is_object() && d.fields.contains(marker)) return &d;
  return nullptr;
}

// A preview flag that is missing or not a flag counts as on.
bool adjust_preview_on(const OpenDialog& dialog) {
  const auto it = dialog.fields.find("__preview");
  return it == dialog.fields.end() || !it->is_boolean() || it->get<bool>();
}

// `part` less `done` when that is one rectangle (`done` spans it along one axis from one side);
// otherwise `part` itself, refreshing some pixels twice rather than none.
geom::Rect rect_remaining(const geom::Rect& part, const geom::Rect& done) {
  // A part of 0–100 by 0–50 with 0–60 by 0–50 done leaves x 60–100. A done corner or a hole in the
  // middle matches no case and gives the whole part.
  const geom::Rect i = geom::rect_intersect(part, done);
  if (i.empty()) return part;
  geom::Rect r = part;
  if (i.y0 == part.y0 && i.y1 == part.y1) {
    if (i.x0 == part.x0) r.x0 = i.x1;
    else if (i.x1 == part.x1) r.x1 = i.x0;
  } else if (i.x0 == part.x0 && i.x1 == part.x1) {
    if (i.y0 == part.y0) r.y0 = i.y1;
    else if (i.y1 == part.y1) r.y1 = i.y0;
  }
  return r;
}

// Whether the canvas composites `picture` quickly enough to show it as a live preview: the GPU
// compositor takes it, or it is small enough for the CPU compositor, which composites whatever the
// GPU refuses (a document the planner does not take, a device without what the plan needs, the CPU
// chosen for compositing).
bool preview_fits_canvas(const AppState& state, const doc::Document& picture) {
  if (state.gpu_canvas && state.gpu_canvas->accepts_document(picture)) return true;
  return uint64_t{picture.width} * picture.height <= kLargePreviewPixels;
}

}  // namespace

namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull, kFnvPrime = 0x100000001b3ull;

// Bytes are read as unsigned, so those above 127 are not sign-extended across the hash.
uint64_t fnv_bytes(uint64_t h, std::string_view bytes) {
  for (const unsigned char b : bytes) h = (h ^ b) * kFnvPrime;
  return h;
}
uint64_t fnv_u64(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xff)) * kFnvPrime;
  return h;
}

// Milliseconds since the first use, on a clock the canvas shares.
double now_ms() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

geom::Rect clamp_to_canvas(geom::Rect r, const doc::Document& d) {
  r.x0 = std::max(r.x0, 0);
  r.y0 = std::max(r.y0, 0);
  r.x1 = static_cast<int32_t>(std::min<int64_t>(r.x1, std::min<int64_t>(d.width, INT32_MAX)));
  r.y1 = static_cast<int32_t>(std::min<int64_t>(r.y1, std::min<int64_t>(d.height, INT32_MAX)));
  return r.empty() ? geom::Rect{} : r;
}

int32_t saturating(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Grayscale documents take only the adjustments that keep them grey.
bool grey_allows(const doc::Adjustment& a) {
  if (const auto* hs = std::get_if<doc::HueSaturation>(&a)) return !hs->colorize;
  return std::holds_alternative<doc::BrightnessContrast>(a) || std::holds_alternative<doc::Levels>(a) ||
         std::holds_alternative<doc::Curves>(a) || std::holds_alternative<doc::Exposure>(a) ||
         std::holds_alternative<doc::Invert>(a) || std::holds_alternative<doc::Posterize>(a) ||
         std::holds_alternative<doc::Threshold>(a);
}

// XOR undoes itself, so an id in the proxy can be computed from the one in the base, as
// adjust_proxy_request does for the preview layer. Groups are walked too, so nested layers also
// change id.
void flip_proxy_layer_ids(std::vector<doc::Layer>& layers) {
  for (doc::Layer& l : layers) {
    l.id ^= kProxyLayerIdFlip;
    if (doc::GroupContent* g = l.group()) flip_proxy_layer_ids(g->children);
  }
}

}  // namespace

uint64_t preview_base_hash(uint64_t document_id, uint64_t revision, uint64_t active_layer, bool blocked) {
  uint64_t h = fnv_u64(fnv_u64(fnv_u64(kFnvBasis, document_id), revision), active_layer);
  h = (h ^ (blocked ? 1u : 0u)) * kFnvPrime;
  return h | 1;
}

uint64_t preview_adjustment_hash(std::string_view kind, const nlohmann::json& params, bool wanted) {
  // dump writes object keys in sorted order, so equal parameters hash alike whatever order they
  // were set in. The low bit set on return keeps the hash from being 0, which
  // adjust_dialog_preview uses for no result.
  uint64_t h = fnv_bytes(fnv_bytes(kFnvBasis, kind), params.dump());
  h = (h ^ (wanted ? 1u : 0u)) * kFnvPrime;
  return h | 1;
}

uint64_t preview_result_key(uint64_t base_hash, uint64_t adjustment_hash) {
  // Bit 59 is set, 19 bits of the base hash fill bits 40 to 58 and 40 bits of the adjustment hash
  // the rest, so the parts cannot overlap: hashes 3 and 5 give 2^59 + 3 × 2^40 + 5.
  return (uint64_t{1} << 59) | ((base_hash & 0x7FFFF) << 40) | (adjustment_hash & 0xFFFFFFFFFFull);
}

bool preview_target_allowed(const doc::Document& document, doc::LayerId target) {
  if (document.mode != raster::ColorMode::Grayscale && document.mode != raster::ColorMode::Rgb) return false;
  if (!doc::find_layer_path(document, target)) return false;
  const doc::Layer* layer = doc::find_layer(document, target);
  const auto* surface = layer ? std::get_if<raster::Surface>(&layer->content) : nullptr;
  // The preview layer is clipped to the target, so the target has to be a pixel layer that is not
  // itself clipped to another.
  if (!surface || layer->clipped) return false;
  // The preview layer blends over the target alone: a narrowed Blend If would cut into it.
  if (!doc::blend_if_is_default(layer->blend_if)) return false;
  if (surface->format.alpha) {
    // The last default value is alpha. If it is 0, pixels outside the stored ones are transparent
    // and the clipped preview cannot show there, so the bounds need no check.
    const std::vector<float> fill = raster::default_pixel_values(*surface);
    if (fill.empty() || !(fill.back() > 0)) return true;
  }
  if (document.width <= 0 || document.height <= 0) return true;
  // An opaque default outside the stored pixels would show the preview's edge as untouched pixels.
  const geom::Rect b = raster::surface_content_bounds(*surface);
  // The content must cover the whole canvas: on 100 × 80, bounds of 0, 0, 100, 80 pass and bounds
  // starting at x = 10 do not.
  return !(b.x0 > 0 || b.y0 > 0 || b.x1 < static_cast<int64_t>(document.width) || b.y1 < static_cast<int64_t>(document.height));
}

std::optional<doc::Document> build_preview_base(const doc::Document& document, doc::LayerId target) {
  if (!preview_target_allowed(document, target)) return std::nullopt;
  doc::Layer preview;
  preview.name = std::string(i18n::tr("Adjustment Preview"));
  preview.id = kAdjustPreviewLayerId;
  // Invert is a placeholder that set_preview_adjustment replaces with the dialog's adjustment.
  // Clipping limits the effect to the target's pixels, and the mask limits it to the selection.
  preview.content = doc::Adjustment{doc::Invert{}};
  preview.clipped = true;
  if (document.selection) {
    doc::Mask mask;
    mask.surface = *document.selection;  // the tiles stay shared
    mask.linked = false;
    preview.mask = std::move(mask);
  }
  doc::Document copy = document;
  (void)doc::insert_layer(copy, target, std::move(preview));
  return copy;
}

std::optional<doc::Document> set_preview_adjustment(const doc::Document& document, doc::LayerId layer,
                                                    std::string_view kind, const nlohmann::json& params) {
  // Parameters that do not parse, or an adjustment that would colour a grey document, give no
  // preview instead of an error.
  auto parsed = commands::parse_adjustment_params(kind, params, nullptr, document.mode);
  if (!parsed) return std::nullopt;
  if (document.mode == raster::ColorMode::Grayscale && !grey_allows(*parsed)) return std::nullopt;
  // The input stays as it was, so one base serves every change of parameters. Only the layer's
  // content is replaced, which keeps its clipping and mask.
  doc::Document copy = document;
  doc::Layer* target = doc::find_layer(copy, layer);
  if (!target) return std::nullopt;
  target->content = std::move(*parsed);
  return copy;
}

geom::Rect preview_dirty_rect(const doc::Document& document, doc::LayerId target) {
  const doc::Layer* layer = doc::find_layer(document, target);
  const auto* surface = layer ? std::get_if<raster::Surface>(&layer->content) : nullptr;
  if (!surface) return {};
  geom::Rect r = clamp_to_canvas(raster::surface_content_bounds(*surface), document);
  if (r.empty()) return {};
  if (document.selection) {
    r = geom::rect_intersect(r, raster::surface_content_bounds(*document.selection));
    if (r.empty()) return {};
  }
  // The reach is added after the selection has cut the rectangle, since layer effects can spread a
  // change past the selected pixels. Content 10–50, selection 20–100 and reach 5 give 15–55.
  const int64_t m = tree_effects_reach(document.layers);
  r = geom::Rect{saturating(int64_t{r.x0} - m), saturating(int64_t{r.y0} - m), saturating(int64_t{r.x1} + m),
                 saturating(int64_t{r.y1} + m)};
  return clamp_to_canvas(r, document);
}

// Returns the cached preview for this slot, bringing it up to date first. The pointer goes into
// state.adjust_preview and holds only until that is reset.
AdjustDialogPreview* adjust_dialog_preview(AppState& state, size_t index) {
  if (index >= state.engine.slots.size()) return nullptr;
  const OpenDialog* dialog = first_dialog_with(state, "__adjust");
  // The dialog adjusts the layer it was opened on, in its own document: no other tab shows the preview,
  // and none shows while that layer is gone.
  const DialogTarget target = dialog ? dialog_target(state, dialog->kind, dialog->fields) : DialogTarget{};
  if (!dialog || !dialog->fields["__adjust"].is_string() || target.loss != TargetLoss::None) {
    // The base stays for a dialog opened later on the same revision; the result goes.
    if (state.adjust_preview) {
      // No computed hash is 0, so a dialog opened later cannot take this for a current result.
      state.adjust_preview->adjustment_hash = 0;
      state.adjust_preview->fields = nullptr;
      state.adjust_preview->available = false;
      state.adjust_preview->document.reset();
    }
    return nullptr;
  }
  if (target.slot != index || !target.layer) return nullptr;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document) return nullptr;
  const doc::LayerId layer = *target.layer;
  const engine::DocumentPtr document = slot.document;
  // blocked is part of the base hash, so leaving the quick mask or a targeted channel rebuilds the
  // base even at the same revision.
  const bool blocked = slot.channel_view.target_channel.kind != engine::ChannelTarget::Kind::None ||
                       document->quick_mask.has_value();
  const uint64_t base_hash = preview_base_hash(document->id, slot.revision, layer, blocked);
  std::optional<AdjustDialogPreview>& cache = state.adjust_preview;
  const bool same_base = cache && cache->document_key == document->id && cache->generation == base_hash;
  // The same field map as last time: the same kind, parameters and switch, so the same result.
  if (same_base && cache->adjustment_hash != 0 && cache->fields == dialog->fields) return &*cache;
  const std::string& kind = dialog->fields["__adjust"].get_ref<const std::string&>();
  const bool wanted = adjust_preview_on(*dialog);
  nlohmann::json params = dialog_fields_to_params(dialog->fields);
  const uint64_t adjustment_hash = preview_adjustment_hash(kind, params, wanted);
  if (same_base) {
    if (cache->adjustment_hash == adjustment_hash) {
      // The parameters and the switch are unchanged, so the result stands. Storing the new field
      // map lets the next call return before any hashing.
      cache->fields = dialog->fields;
      return &*cache;
    }
  } else {
    AdjustDialogPreview fresh;
    fresh.document_key = document->id;
    fresh.revision = slot.revision;
    fresh.generation = base_hash;
    // A blocked or refused base is cached as well, with base left null, so the attempt is not
    // repeated on each call.
    if (!blocked)
      if (auto base = build_preview_base(*document, layer)) {
        if (preview_fits_canvas(state, *base))
          fresh.base = std::make_shared<const doc::Document>(std::move(*base));
      }
    if (fresh.base) {
      const geom::Rect dirty = preview_dirty_rect(*document, layer);
      fresh.area = dirty;
      fresh.pending = dirty;
    }
    fresh.updated_ms = now_ms();
    cache = std::move(fresh);
  }
  AdjustDialogPreview& p = *cache;
  std::optional<doc::Document> made;
  if (p.base) made = set_preview_adjustment(*p.base, kAdjustPreviewLayerId, kind, params);
  // available says that the parameters make a valid preview; document is null as well when the
  // dialog's switch is off.
  p.available = made.has_value();
  p.document = made && wanted ? std::make_shared<const doc::Document>(std::move(*made)) : nullptr;
  p.display_key = preview_result_key(base_hash, adjustment_hash);
  p.adjustment_hash = adjustment_hash;
  p.kind = kind;
  p.params = std::move(params);
  p.fields = dialog->fields;
  // None of the new result's pixels have been refreshed yet, so the refreshed area starts over.
  p.refreshed = {};
  p.updated_ms = now_ms();
  return &p;
}

uint32_t adjust_proxy_factor(float scale) {
  // Picks the largest power of two from 2 to 64 that does not exceed 1 / scale: 0.1 gives 8, since
  // 0.1 × 16 is above 1. Scales above 0.5 also give 2.
  uint32_t f = 2;
  // 1 / scale ≥ 2f, written without the division so a scale of 0 or NaN stays at the extremes.
  while (f < 64 && scale * static_cast<float>(2 * f) <= 1.0f) f *= 2;
  return f;
}

doc::Document build_preview_proxy(const doc::Document& base, uint32_t factor) {
  doc::Document proxy = compose::build_proxy_document(base, factor);
  proxy.id = base.id ^ kProxyDocumentIdFlip;
  flip_proxy_layer_ids(proxy.layers);
  return proxy;
}

std::optional<AdjustProxyOffer> adjust_proxy_request(AppState& state, size_t index, float scale) {
  AdjustDialogPreview* found = adjust_dialog_preview(state, index);
  if (!found || !found->document || !found->base) return std::nullopt;
  // The negation refuses NaN too. Above 0.5 even the smallest factor, 2, would give fewer proxy
  // pixels than the view shows.
  if (!(scale > 0.0f && scale <= 0.5f)) return std::nullopt;
  AdjustDialogPreview& p = *found;
  const doc::Document& base = *p.base;
  if (uint64_t{base.width} * base.height <= 4'000'000 || !compose::is_proxy_safe(base)) return std::nullopt;
  const uint32_t f = adjust_proxy_factor(scale);
  if (!p.proxy_base || p.proxy_factor != f) {
    // A refused factor is remembered, otherwise the whole reduction would be repeated on every
    // call.
    if (p.proxy_refused_factor == f) return std::nullopt;
    doc::Document proxy = build_preview_proxy(base, f);
    // A proxy the canvas cannot composite quickly gives nothing: what there was (an older factor's
    // proxy, or none) stays.
    if (!preview_fits_canvas(state, proxy)) {
      p.proxy_refused_factor = f;
      return std::nullopt;
    }
    p.proxy_base = std::make_shared<const doc::Document>(std::move(proxy));
    p.proxy_factor = f;
    // The finished proxy belongs to the old factor and has the wrong size now, so it must be made
    // again even for the same parameters.
    p.proxy.reset();
  }
  if (!p.proxy || p.proxy_hash != p.adjustment_hash) {
    auto made = set_preview_adjustment(*p.proxy_base, kAdjustPreviewLayerId ^ kProxyLayerIdFlip, p.kind, p.params);
    if (!made) return std::nullopt;
    p.proxy = std::make_shared<const doc::Document>(std::move(*made));
    p.proxy_hash = p.adjustment_hash;
    // The new number differs from the one last reported through adjust_proxy_on_gpu, so the
    // offer's third member stays true until this proxy is reported as well.
    ++p.proxy_generation;
  }
  AdjustProxyOffer offer{p.proxy, f, p.gpu_proxy_generation != p.proxy_generation, p.proxy_generation, p.adjustment_hash, {}};
  if (p.area && !p.area->empty()) {
    const int64_t ff = f;
    // Starts round down and ends round down plus one, so partly covered proxy pixels are included:
    // 10 to 21 at factor 4 becomes 2 to 6, capped to the proxy's size.
    geom::Rect r{std::max<int32_t>(static_cast<int32_t>(p.area->x0 / ff), 0), std::max<int32_t>(static_cast<int32_t>(p.area->y0 / ff), 0),
                 static_cast<int32_t>(std::min<int64_t>(p.area->x1 / ff + 1, p.proxy->width)),
                 static_cast<int32_t>(std::min<int64_t>(p.area->y1 / ff + 1, p.proxy->height))};
    offer.rect = r.empty() ? geom::Rect{} : r;
  }
  return offer;
}

void adjust_proxy_on_gpu(AppState& state, uint64_t generation) {
  // The caller passes the generation it took up, so a proxy made in the meantime still counts as
  // new.
  if (state.adjust_preview) state.adjust_preview->gpu_proxy_generation = generation;
}

std::optional<geom::Rect> adjust_preview_refresh_rect(AppState& state, uint64_t document_key, uint64_t display_key,
                                                      const geom::Rect& visible) {
  if (!state.adjust_preview || !first_dialog_with(state, "__adjust")) return std::nullopt;
  AdjustDialogPreview& p = *state.adjust_preview;
  if (p.document_key != document_key || p.display_key != display_key || !p.produced() || !p.area) return std::nullopt;
  const geom::Rect part = geom::rect_intersect(*p.area, visible);
  if (part.empty() || geom::rect_intersect(part, p.refreshed) == part) return std::nullopt;
  const geom::Rect fresh = rect_remaining(part, p.refreshed);
  // The refreshed area stays one rectangle of pixels that really were refreshed: the union when it
  // is exact, else the larger of the two.
  const geom::Rect u = geom::rect_union(p.refreshed, part);
  // The bounding box is the exact union only if its area equals both areas less the overlap: two
  // rectangles of 60 × 50 sharing 20 × 50 cover 5000, the same as 100 × 50. The area is recorded
  // at once, so the caller must refresh the rectangle it gets.
  const uint64_t covered = p.refreshed.area() + part.area() - geom::rect_intersect(p.refreshed, part).area();
  if (p.refreshed.empty() || u.area() == covered) p.refreshed = u;
  else if (part.area() > p.refreshed.area()) p.refreshed = part;
  return fresh;
}

namespace {
// The dialog's own entries ("__preview" and the like) and Displace's "no map chosen" are not parameters.
bool dialog_only_field(const std::string& key, const nlohmann::json& value) {
  return key.starts_with("__") ||
         (key == "mapDocument" && value.is_number_integer() && value.get<int64_t>() == -1);
}
}  // namespace

nlohmann::json dialog_fields_to_params(const nlohmann::json& fields) {
  nlohmann::json params = nlohmann::json::object();
  if (!fields.is_object()) return params;
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if (!dialog_only_field(it.key(), *it)) params[it.key()] = *it;
  return params;
}

bool dialog_params_current(const nlohmann::json& fields, const nlohmann::json& params) {
  if (!params.is_object()) return false;
  if (!fields.is_object()) return params.empty();
  // Counting the matches catches a parameter that the fields lack: fields with a alone against
  // parameters with a and b match once, and 1 is not 2. This compares against
  // dialog_fields_to_params without building its copy.
  size_t matched = 0;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (dialog_only_field(it.key(), *it)) continue;
    const auto p = params.find(it.key());
    if (p == params.end() || *p != *it) return false;
    ++matched;
  }
  return matched == params.size();
}

// The copy can be kept and given to run_filter_preview_reduced many times, but with the same
// factor, as that is what the parameters are scaled by.
doc::Document reduce_for_filter_preview(const doc::Document& document, uint32_t factor) {
  doc::Document reduced = compose::build_proxy_document(document, factor);
  // The command sees the selection the real run would, at the reduced size.
  if (factor >= 2 && document.selection)
    reduced.selection = compose::downsample_surface(*document.selection, factor);
  return reduced;
}

std::optional<engine::DocumentPtr> run_filter_preview(const engine::Engine& engine, const doc::Document& document,
                                                      std::optional<doc::LayerId> active_layer, std::string_view command,
                                                      const nlohmann::json& params, uint32_t factor,
                                                      std::optional<std::string_view> /*view*/) {
  return run_filter_preview_reduced(engine, reduce_for_filter_preview(document, factor), active_layer,
                                    command, params, factor);
}

std::optional<engine::DocumentPtr> run_filter_preview_reduced(const engine::Engine& engine,
                                                              doc::Document reduced,
                                                              std::optional<doc::LayerId> active_layer,
                                                              std::string_view command,
                                                              const nlohmann::json& params, uint32_t factor) {
  // The command runs in a separate engine, so the caller's engine is not changed. The document is
  // added and made active before its layer, because the layer choice and the command both apply to
  // the active document.
  engine::Engine scratch = engine::preview_engine(engine);
  const size_t index = engine::add_document(scratch, std::move(reduced));
  scratch.active_document = index;
  if (active_layer) (void)engine::make_layer_active(scratch, *active_layer);
  // What the parameters give in document pixels shrinks with the reduced copy: the lengths, and
  // within them Refine Edge's strokes, the wide-angle constraint lines and the Blur Gallery's pins.
  nlohmann::json scaled = params;
  scale_spatial_params(scaled, factor);
  if (factor >= 2) {
    const double f = static_cast<double>(factor);
    if (command == kRefineEdgeCommand)
      scale_refine_strokes(scaled, f);
    else if (command == "filter.adaptiveWideAngle")
      scale_wide_angle_constraints(scaled, f);
    else if (command.starts_with(kBlurGalleryPrefix))
      scale_blur_gallery_amounts(command.substr(kBlurGalleryPrefix.size()), scaled, f);
  }
  // Waits for the command, so the document read next is its finished result; a failure gives
  // nothing rather than the unfiltered copy.
  if (!engine::execute_command_and_wait(scratch, command, scaled)) return std::nullopt;
  const engine::DocumentSlot* slot = engine::active_slot(scratch);
  if (!slot || !slot->document) return std::nullopt;
  return slot->document;
}

void scale_spatial_params(nlohmann::json& params, uint32_t factor) {
  // Below 2 the picture is not reduced, so the parameters stay. At factor 4 a length of 20 becomes
  // 5.
  if (factor < 2) return;
  doc::scale_spatial_params(params, 1.0 / static_cast<double>(factor));
}

void scale_wide_angle_constraints(nlohmann::json& params, double f) {
  if (!params.is_object() || !(f >= 2)) return;
  const auto list = params.find("constraints");
  if (list == params.end() || !list->is_array()) return;
  for (nlohmann::json& c : *list)
    for (const char* end : {"a", "b"}) {
      if (!c.is_object()) continue;
      const auto p = c.find(end);
      if (p == c.end() || !p->is_array()) continue;
      // The first two numbers of each end are divided in place: [400, 120] at factor 4 becomes
      // [100, 30]. Further elements and values that are not numbers stay.
      for (size_t i = 0; i < 2 && i < p->size(); ++i)
        if ((*p)[i].is_number()) (*p)[i] = (*p)[i].get<double>() / f;
    }
}

}  // namespace qv::ui
