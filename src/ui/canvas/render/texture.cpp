/*
 * Turns documents composited in floats, and channel views, into 8-bit textures that the canvas
 * draws, and keeps them in per-document cache entries inside AppState's canvas state. A request
 * compares the entry's revision and key with the slot's: a match returns the held texture, a known
 * change redraws its rectangle, and otherwise the whole picture is made again. Composited floats
 * pass through display_image, which bakes the colour look into bytes, before a CanvasTextureStore
 * updates or creates the texture. cpu_canvas_texture has to refresh the display table before it
 * builds the key and the colour settings, since both are read from that table. Channel views have
 * a separate cache with a key hashed from their settings, and pruning drops the entries of closed
 * documents.
 */
#include "ui/canvas/render/texture.hpp"

#include <epoxy/gl.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "base/hash.hpp"
#include "compose/tiles.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/channel_view.hpp"
#include "gpu/gl/texture.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/render/channel_view.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/view/canvas_window.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

compose::Rgba8Image display_image(const compose::RgbaBuffer& buffer) { return compose::rgba_to_rgba8(buffer); }

// Applies the colour look to each visible pixel and rounds it to bytes in parallel; each pixel
// writes its own four bytes, so the chunks need no locking.
compose::Rgba8Image display_image(const compose::RgbaBuffer& buffer, const CanvasColorManagement& color) {
  if (!color.active()) return display_image(buffer);
  compose::Rgba8Image img;
  img.width = static_cast<uint32_t>(buffer.width());
  img.height = static_cast<uint32_t>(buffer.height());
  // Zero fill makes any pixels a short buffer does not supply transparent black, and the smaller
  // of the two sizes below keeps the loop inside both arrays.
  img.bytes.assign(size_t{img.width} * img.height * 4, 0);
  const size_t pixels = std::min(img.bytes.size(), buffer.pixels.size()) / 4;
  // NaN becomes 0 first because clamp would let it through and converting it to an integer is
  // undefined. Adding one half rounds to nearest: 0.5 gives 127.5 + 0.5, so 128.
  const auto byte = [](float v) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::floor(c * 255.0f + 0.5f));
  };
  // Without the 32-bit preview only the table's step is left, taken inline (a checked table).
  const bool table_only = color.preview.gain <= 0 && color.mode != 0 && color.lut_edge >= 2 &&
                          color.lut.size() == size_t{color.lut_edge} * color.lut_edge * color.lut_edge * 4;
  // One pass from the composite's floats to the texture's bytes, as the plain conversion rounds them.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const float* p = buffer.pixels.data() + i * 4;
      uint8_t* out = img.bytes.data() + i * 4;
      std::array<float, 3> c{p[0], p[1], p[2]};
      // A pixel without coverage skips the costly colour step; its stored colour is still clamped
      // and written as it is.
      if (p[3] > 0.0f)
        c = table_only ? display_table_color(c, color.lut.data(), color.lut_edge, color.mode, color.settings)
                       : canvas_display_color(c, color.preview, color.lut, color.lut_edge, color.mode, color.settings);
      out[0] = byte(c[0]);
      out[1] = byte(c[1]);
      out[2] = byte(c[2]);
      out[3] = byte(p[3]);
    }
  });
  return img;
}

// Takes ownership of tightly packed RGBA bytes, so a 2 by 2 texture needs exactly 16. A wrong size
// returns null and is not counted in creates.
CanvasTextureRef MemoryTextureStore::create(std::string_view name, uint32_t width, uint32_t height,
                                            std::vector<uint8_t> rgba, gpu::gl::Sampling sampling) {
  if (rgba.size() != size_t{width} * height * 4) return nullptr;
  ++creates;
  auto t = std::make_shared<CanvasTexture>();
  t->name = std::string(name);
  t->width = width;
  t->height = height;
  t->sampling = sampling;
  t->pixels = std::move(rgba);
  return t;
}

bool MemoryTextureStore::update(CanvasTexture& t, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                std::span<const uint8_t> rgba) {
  // Everything is checked before the first byte is copied, so a refused update leaves the texture
  // as it was. The sums are taken in 64 bits because x + w could wrap in 32 and pass the test.
  if (rgba.size() != size_t{w} * h * 4 || uint64_t{x} + w > t.width || uint64_t{y} + h > t.height) return false;
  ++updates;
  // The source rows are packed at width w while the texture's rows are t.width apart, so each row
  // is copied separately. In a texture 100 wide, the first row of an update at x 10, y 2 lands at
  // byte (200 + 10) * 4 = 840.
  for (uint32_t row = 0; row < h; ++row)
    std::memcpy(t.pixels.data() + ((size_t{y} + row) * t.width + x) * 4, rgba.data() + size_t{row} * w * 4,
                size_t{w} * 4);
  return true;
}

// Uploads the pixels through GL and leaves the texture's CPU pixel array unfilled. A failed upload
// returns null, which callers take as having no texture.
CanvasTextureRef GlTextureStore::create(std::string_view name, uint32_t width, uint32_t height,
                                        std::vector<uint8_t> rgba, gpu::gl::Sampling sampling) {
  gpu::gl::TextureHandle gl = gpu::gl::upload_rgba8(width, height, rgba, name, sampling);
  if (!gl) return nullptr;
  auto t = std::make_shared<CanvasTexture>();
  t->name = std::string(name);
  t->width = width;
  t->height = height;
  t->sampling = sampling;
  // The id is read before the handle is moved into native, since gl is empty after the move. The
  // shared native handle keeps the GL texture alive as long as the CanvasTexture holds it.
  t->native_id = gl->id();
  t->native = std::move(gl);
  return t;
}

// The first call needs a current GL context, and its answer then holds for the rest of the
// process.
uint32_t GlTextureStore::max_texture_side() const {
  // The window's context does not change its limits: read once.
  static const uint32_t side = [] {
    // Starting at 0 gives a failed query a defined result of 0, which channel_view_factor raises
    // to its lower bound of 256.
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    return v > 0 ? static_cast<uint32_t>(v) : 0u;
  }();
  return side;
}

bool GlTextureStore::update(CanvasTexture& t, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                            std::span<const uint8_t> rgba) {
  // The cast is unchecked, so native must be empty or hold what create stored there. With no
  // native texture the update reports false, and callers then create a new one.
  const auto* gl = static_cast<const gpu::gl::Texture*>(t.native.get());
  return gl && gpu::gl::update_rgba8(*gl, x, y, w, h, rgba);
}

bool refresh_display_table(AppState& state, DisplayTable& table, const doc::Document& document) {
  const uint64_t fingerprint = edit::display_transform_fingerprint(state.engine, document);
  if (table.fingerprint == fingerprint) return false;
  // Stored before the build, so a failed build is neither retried nor reported again on each
  // frame, but only once the fingerprint moves.
  table.fingerprint = fingerprint;
  // The old table is dropped up front so that both early returns below leave mode 0, which means
  // no table is applied.
  table.mode = 0;
  table.lut.clear();
  table.edge = 0;
  auto lut = edit::build_display_lut(state.engine, document, 33, false);
  if (!lut) {
    say_status(state.ui, i18n::phrase("Color management: {error}", {{"error", i18n::name_phrase(lut.error().text())}}),
               true);
    return true;
  }
  // A build can succeed without producing a table; the look still counts as remade, with mode 0.
  if (!*lut) return true;
  table.edge = (*lut)->size;
  table.lut = std::move((*lut)->rgba);
  table.mode = edit::proof_setup_for_document(state.engine, document.id).gamut_warning ? 2 : 1;
  return true;
}

// The result's lut is a view into table.lut, not a copy, so it must not be used after the table is
// refreshed or destroyed.
CanvasColorManagement display_color_management(const AppState& state, const doc::Document& document,
                                               const DisplayTable& table) {
  CanvasColorManagement color;
  if (const auto hdr = canvas_preview32(state, document)) color.preview = *hdr;
  color.lut = table.lut;
  color.lut_edge = table.edge;
  color.mode = table.mode;
  color.settings = canvas_display_settings(state.engine.preferences);
  return color;
}

namespace {

double elapsed_ms(double since) { return ui_clock_ms() - since; }

// What the texture's pixels depend on besides the picture: the composite's display transform, the
// display fingerprint, and the gamut warning's look while the warning shows.
uint64_t cpu_display_identity(const AppState& state, const doc::Document& document, const CpuCanvasEntry& entry) {
  const color::DisplayTransformRef transform = compose::document_display_transform(document);
  // A missing transform or fingerprint counts as 0. The value follows entry.display as it stands,
  // so it describes the current look only after refresh_display_table has run.
  uint64_t identity = (transform ? transform->fingerprint : 0) ^ entry.display.fingerprint.value_or(0);
  // The warning's colour and opacity enter the identity only in mode 2; changing them while the
  // warning is off leaves existing textures valid.
  if (entry.display.mode == 2) {
    const CanvasDisplaySettings s = canvas_display_settings(state.engine.preferences);
    base::SipHasher13 h(0, 0);
    h.write(s.gamut_color.data(), sizeof s.gamut_color);
    h.write(&s.gamut_opacity, sizeof s.gamut_opacity);
    identity ^= h.finish();
  }
  return identity;
}

// Used for the pixel count in the refresh status, where a product too large for 64 bits is pinned
// to the maximum instead of wrapping to a small number.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// The texture of a window entry as the canvas draws it.
CpuCanvasTexture window_texture(const CpuCanvasEntry& entry, uint32_t width, uint32_t height) {
  CpuCanvasTexture out(entry.texture, entry.scale);
  // Both the texture and window_region must be set here; the callers in refresh_cpu_window check
  // this before calling.
  const CanvasWindow held{*entry.window_region, entry.window_level, entry.texture->width,
                          entry.texture->height};
  const geom::Rect cover = canvas_window_cover(held, width, height);
  out.cover = cover;
  const double span = double(held.factor());
  // The share of the texture that the cover reaches. At factor 4 a texture 1000 texels wide spans
  // 4000 document pixels, so a cover of 3998 gives 0.9995 and the rest of the last texel is not
  // drawn.
  out.u1 = static_cast<float>(cover.width() / (span * held.width));
  out.v1 = static_cast<float>(cover.height() / (span * held.height));
  return out;
}

// Brings a window entry's texture to `document` for `view`: the changed part alone while the held
// window serves the view and the change is known, else the whole window the view needs, band by band.
std::optional<CpuCanvasTexture> refresh_cpu_window(AppState& state, CanvasTextureStore& store,
                                                   CpuCanvasEntry& entry, const doc::Document& document,
                                                   uint64_t revision, uint64_t combined,
                                                   const std::optional<geom::Rect>& change,
                                                   const CanvasColorManagement& color,
                                                   gpu::gl::Sampling sampling,
                                                   const std::optional<CanvasViewRequest>& view) {
  const uint32_t w = document.width, h = document.height;
  PerfTiming& perf = state.canvas.perf;
  // Without both a texture and a region there is no held window, so the whole window is made
  // below.
  std::optional<CanvasWindow> held;
  if (entry.texture && entry.window_region)
    held =
        CanvasWindow{*entry.window_region, entry.window_level, entry.texture->width, entry.texture->height};
  const bool serves = held && canvas_window_serves(*held, w, h, view);
  // The held window serves the view and shows this revision with this key, so nothing is
  // composited.
  if (serves && entry.revision == revision && entry.combined_key == combined)
    return window_texture(entry, w, h);
  bool refreshed = false;
  // Kept in the entry so that later refreshes, partial or whole, are handed the same reduced
  // copies.
  if (!entry.reduced) entry.reduced = std::make_shared<compose::ReducedCopies>();
  if (serves && change) {
    const double t0 = ui_clock_ms();
    // The change is in document pixels; it is cut to the held region and then turned into texels
    // of the window's texture, which are also the update's position.
    const geom::Rect texels = canvas_window_texels(*held, geom::rect_intersect(*change, held->region));
    if (texels.empty()) {
      refreshed = true;  // nothing in the window changed
    } else {
      const compose::RgbaBuffer part = CanvasWindowComposite(document, *held, texels, entry.reduced.get()).band(texels);
      const double composite = elapsed_ms(t0);
      const double t1 = ui_clock_ms();
      const compose::Rgba8Image img = display_image(part, color);
      // If the store refuses the update, refreshed stays false and the whole window is made below.
      refreshed = store.update(*entry.texture, static_cast<uint32_t>(texels.x0),
                               static_cast<uint32_t>(texels.y0), img.width, img.height, img.bytes);
      if (refreshed)
        set_refresh_status(perf, "window-rect", static_cast<uint64_t>(texels.area()), composite,
                           elapsed_ms(t1));
    }
  }
  // Reached when no held window serves the view, when the change is unknown, or when the partial
  // update was refused.
  if (!refreshed) {
    const CanvasWindow wanted = canvas_view_window(w, h, view);
    // Returns before the revision and key are recorded, so the next call tries again.
    if (wanted.width == 0 || wanted.height == 0) return std::nullopt;
    const double t0 = ui_clock_ms();
    const geom::Rect texels{0, 0, static_cast<int32_t>(wanted.width), static_cast<int32_t>(wanted.height)};
    const CanvasWindowComposite composite(document, wanted, texels, entry.reduced.get());
    // Bands bound the float composite in flight; the texture's bytes are all that is held whole.
    std::vector<uint8_t> bytes(size_t{wanted.width} * wanted.height * 4);
    // Collects the time spent on conversion and copying as well as on the store, so that
    // subtracting it from the total leaves the compositing time.
    double upload = 0;
    const int64_t rows = canvas_band_rows(wanted.width);
    // The last band is cut at the window's bottom: 1000 rows in bands of 300 are taken as 300,
    // 300, 300 and 100.
    for (int64_t y = 0; y < texels.y1; y += rows) {
      const geom::Rect band{0, static_cast<int32_t>(y), texels.x1,
                            static_cast<int32_t>(std::min<int64_t>(y + rows, texels.y1))};
      const compose::RgbaBuffer part = composite.band(band);
      const double t1 = ui_clock_ms();
      const compose::Rgba8Image img = display_image(part, color);
      // Each band spans the full window width, so its rows are contiguous in the target and a
      // single copy starting at row y places them.
      std::copy(img.bytes.begin(), img.bytes.end(),
                bytes.begin() + static_cast<ptrdiff_t>(size_t{wanted.width} * 4 * static_cast<size_t>(y)));
      upload += elapsed_ms(t1);
    }
    const double t1 = ui_clock_ms();
    // A texture of the right size is refilled in place. The bytes are moved away only in the
    // create branch, after update has finished reading them.
    if (!(entry.texture && entry.texture->width == wanted.width && entry.texture->height == wanted.height &&
          store.update(*entry.texture, 0, 0, wanted.width, wanted.height, bytes)))
      entry.texture = store.create("canvas-" + std::to_string(document.id), wanted.width, wanted.height,
                                   std::move(bytes), sampling);
    upload += elapsed_ms(t1);
    set_refresh_status(perf, "window", uint64_t{wanted.width} * wanted.height, elapsed_ms(t0) - upload,
                       upload);
    // The region, level and scale change together with the texture; window_texture and the next
    // serving test read them as the description of what it holds.
    entry.window_region = wanted.region;
    entry.window_level = wanted.level;
    entry.scale = 1.0f / static_cast<float>(wanted.factor());
  }
  entry.revision = revision;
  entry.combined_key = combined;
  // When create failed, the region is cleared too; with no held window the next call starts over
  // even though the revision is already recorded.
  if (!entry.texture) {
    entry.window_region.reset();
    return std::nullopt;
  }
  return window_texture(entry, w, h);
}

}  // namespace

// Decides what to show, brings the colour look up to date, works out what changed, and then
// refreshes either a window or the whole picture at a reduced size.
std::optional<CpuCanvasTexture> cpu_canvas_texture(AppState& state, CanvasTextureStore& store, size_t index,
                                                   const std::optional<CanvasViewRequest>& view) {
  if (index >= state.engine.slots.size()) return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document) return std::nullopt;
  const doc::Document& slot_doc = *slot.document;
  const std::optional<geom::Rect> edit_rect = slot_edit_rect(slot);
  DisplayedDocument shown = displayed_document(state, index);
  // A large document does not composite the adjustment dialog's full-resolution preview here: the
  // dialog's reduced proxy stands for it.
  if (const AdjustDialogPreview* p = adjust_dialog_preview(state, index);
      p && p->produced() && shown.key == p->display_key && uint64_t{slot_doc.width} * slot_doc.height > kLargePreviewPixels)
    shown = {slot.document, 0};
  // The picture comes from the shown document, which may be a preview, while the cache entry, the
  // colour table and the identity belong to the slot's own document.
  const doc::Document& document = *shown.document;
  auto [it, created] = state.canvas.cpu_textures.try_emplace(slot_doc.id);
  CpuCanvasEntry& entry = it->second;
  // View › Pixel Art Preview samples the picture nearest-neighbour at every zoom; a texture made with the
  // other sampling is made again.
  const gpu::gl::Sampling sampling{state.ui.menu_choice.pixel_art_preview, false};
  // Dropping the texture defeats both the cached return and the partial update, so the picture is
  // made whole with the new sampling.
  if (entry.texture && entry.texture->sampling != sampling) entry.texture.reset();
  // The old fingerprint and identity must be taken before the refresh below, which overwrites the
  // table they are read from.
  const std::optional<uint64_t> shown_fingerprint = entry.display.fingerprint;
  const uint64_t shown_identity = created ? 0 : cpu_display_identity(state, slot_doc, entry);
  (void)refresh_display_table(state, entry.display, slot_doc);
  const uint64_t identity = cpu_display_identity(state, slot_doc, entry);
  // A shown key of 0 stands for the document itself, so its combined key is just the identity;
  // adopt_committed_preview relies on this.
  const uint64_t combined = shown.key ^ identity;
  const CanvasColorManagement color = display_color_management(state, slot_doc, entry.display);
  // Left empty, this means the extent of the change is unknown, and both paths below then make the
  // whole picture.
  std::optional<geom::Rect> change;
  // A new display look changes every pixel: the whole texture is made again.
  if (!created && shown_fingerprint == entry.display.fingerprint && shown_identity == identity)
    change = display_change_rect({entry.revision, entry.combined_key, slot.revision, shown.key, identity, edit_rect,
                                  slot_doc.id, tree_effects_reach(document.layers)},
                                 state.canvas.move_preview ? &*state.canvas.move_preview : nullptr,
                                 state.canvas.tools.stroke && state.canvas.tools.live ? &*state.canvas.tools.live : nullptr,
                                 adjust_dialog_preview(state, index));
  if (canvas_uses_window(document.width, document.height))
    return refresh_cpu_window(state, store, entry, document, slot.revision, combined, change, color, sampling,
                              view);
  // A texture made on this path is not a window, so a region left from a time when the document
  // was larger must not describe it.
  entry.window_region.reset();
  if (entry.texture && entry.revision == slot.revision && entry.combined_key == combined)
    return CpuCanvasTexture{entry.texture, entry.scale};

  const uint32_t f = canvas_texture_factor(document.width, document.height);
  const auto [tw, th] = canvas_texture_size(document.width, document.height);
  PerfTiming& perf = state.canvas.perf;
  // A partial update needs a texture of the same size, because the texels outside the change are
  // kept.
  const bool partial = entry.texture && entry.texture->width == tw && entry.texture->height == th && change;
  bool refreshed = false;
  if (partial) {
    const double t0 = ui_clock_ms();
    // A few tiles' change is one or two chunks at the compositor's usual edge: smaller chunks let it
    // spread over the pool (the pixels are the same).
    const bool small = change->width() <= 1024 && change->height() <= 1024;
    const compose::RgbaBuffer part = compose::composite_downscaled(document, tw, th, *change, small ? 64 : compose::kCompositeTileEdge);
    const double composite = elapsed_ms(t0);
    const geom::Rect region = geom::rect_intersect(part.rect, {0, 0, static_cast<int32_t>(tw), static_cast<int32_t>(th)});
    if (!region.empty() && region == part.rect) {
      const double t1 = ui_clock_ms();
      const compose::Rgba8Image img = display_image(part, color);
      // A refused update leaves refreshed false, and the full composite below replaces the
      // texture.
      refreshed = store.update(*entry.texture, static_cast<uint32_t>(region.x0), static_cast<uint32_t>(region.y0),
                               img.width, img.height, img.bytes);
      // The status counts document pixels: a region of 100 by 50 texels at factor 2 is reported as
      // 20000.
      if (refreshed)
        set_refresh_status(perf, "rect", saturating_mul(region.area(), uint64_t{f} * f), composite, elapsed_ms(t1));
    } else {
      refreshed = true;  // nothing visible changed
    }
  }
  if (!refreshed) {
    const double t0 = ui_clock_ms();
    const compose::RgbaBuffer full = compose::composite_downscaled(document, tw, th);
    const double composite = elapsed_ms(t0);
    const double t1 = ui_clock_ms();
    compose::Rgba8Image img = display_image(full, color);
    // The update happens inside the condition; when it succeeds there is nothing left to do,
    // otherwise a new texture takes over the bytes.
    if (entry.texture && entry.texture->width == img.width && entry.texture->height == img.height &&
        store.update(*entry.texture, 0, 0, img.width, img.height, img.bytes)) {
    } else {
      entry.texture =
          store.create("canvas-" + std::to_string(slot_doc.id), img.width, img.height, std::move(img.bytes), sampling);
    }
    set_refresh_status(perf, "full", uint64_t{document.width} * document.height, composite, elapsed_ms(t1));
    entry.scale = 1.0f / static_cast<float>(f);
  }
  entry.scale = 1.0f / static_cast<float>(f);
  // These are recorded even when create failed, but the cached return also requires a texture, so
  // the next call composites again.
  entry.revision = slot.revision;
  entry.combined_key = combined;
  if (!entry.texture) return std::nullopt;
  return CpuCanvasTexture{entry.texture, entry.scale};
}

// With a limit of 16384, m is held at 4096 and a side of 10000 gives (10000 + 4095) / 4096 = 3.
// With a limit of 0, m is 256 and the same side gives 40.
uint32_t channel_view_factor(uint32_t max_texture_side, uint32_t width, uint32_t height) {
  const uint64_t m = std::clamp<uint64_t>(max_texture_side, 256, 4096);
  const uint64_t side = std::max(width, height);
  return static_cast<uint32_t>(std::max<uint64_t>(1, (side + m - 1) / m));
}

std::string channel_view_key_text(const engine::ChannelViewState& view, bool color_display) {
  nlohmann::json target;
  switch (view.target_channel.kind) {
    case engine::ChannelTarget::Kind::None: target = {{"kind", "composite"}}; break;
    case engine::ChannelTarget::Kind::Component: target = {{"kind", "color"}, {"index", view.target_channel.index}}; break;
    case engine::ChannelTarget::Kind::Alpha: target = {{"kind", "alpha"}, {"index", view.target_channel.index}}; break;
  }
  // Stays JSON null without a mask target, so the key text then reads "layerMask":null.
  nlohmann::json mask;
  if (view.mask_target)
    mask = {{"layer", view.mask_target_layer}, {"mode", *view.mask_target == engine::kMaskViewOverlay ? "overlay" : "gray"}};
  // The keys in the order the text is read by, one after the other.
  std::string text = "{\"target\":" + target.dump() + ",\"colorHidden\":" + nlohmann::json(view.hidden_components).dump() +
                     ",\"alphaVisible\":" + nlohmann::json(view.visible_alphas).dump() +
                     ",\"quickMaskHidden\":" + (view.quick_mask_hidden ? "true" : "false") + ",\"layerMask\":" + mask.dump() +
                     ",\"colorDisplay\":" + (color_display ? "true" : "false") + "}";
  return text;
}

uint64_t channel_view_key_hash(std::string_view text) {
  uint64_t h = 1;
  // The cast keeps bytes of 0x80 and above positive where char is signed. For the text "a" the
  // result is 0x100000001b3 + 97 = 0x10000000214.
  for (const char c : text) h = h * 0x100000001b3ull + static_cast<uint8_t>(c);
  return h;
}

namespace {

// The picture's premultiplied words as the straight-alpha bytes the painter blends.
std::vector<uint8_t> straight_bytes(const ChannelViewImage& image) {
  std::vector<uint8_t> bytes(image.pixels.size() * 4);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, image.pixels.size(), 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const uint32_t w = image.pixels[i];
      // Alpha sits in the top byte of the word and the three colours in the lower ones, the first
      // colour lowest.
      const uint32_t a = w >> 24;
      uint8_t* o = bytes.data() + i * 4;
      o[3] = static_cast<uint8_t>(a);
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = (w >> (8 * c)) & 0xff;
        // Divides the alpha back out, rounding to nearest: v 64 at alpha 128 gives (16320 + 64) /
        // 128 = 128. Alpha 0 would divide by zero and 255 changes nothing, so both keep v; the cap
        // handles a colour larger than its alpha.
        o[c] = static_cast<uint8_t>(a == 255 || a == 0 ? v : std::min<uint32_t>(255, (v * 255 + a / 2) / a));
      }
    }
  });
  return bytes;
}

// The changed region widened to whole texels of factor `v` and held within the document; empty when
// nothing of it lies on the document.
geom::Rect texel_aligned(const geom::Rect& changed, uint32_t width, uint32_t height, uint32_t v) {
  // For factor 4 and a width of 10, a change from x 5 to 9 widens to 4 to 10: the start rounds
  // down to 4, and the end rounds up to 12 and is cut at the width. After the intersection no
  // coordinate is negative, so integer division does round down.
  geom::Rect r = geom::rect_intersect(changed, {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)});
  if (r.empty()) return {};
  const int64_t f = v;
  const auto down = [&](int32_t x) { return static_cast<int32_t>(x / f * f); };
  const auto up = [&](int32_t x, uint32_t limit) {
    return static_cast<int32_t>(std::min<int64_t>((int64_t{x} + f - 1) / f * f, limit));
  };
  return {down(r.x0), down(r.y0), up(r.x1, width), up(r.y1, height)};
}

}  // namespace

std::optional<ChannelViewTexture> channel_view_texture(AppState& state, CanvasTextureStore& store, size_t index) {
  if (index >= state.engine.slots.size() || !state.engine.slots[index].document) return std::nullopt;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  const doc::Document& document = *slot.document;
  const engine::ChannelViewState view = slot.channel_view;
  // The entry is only marked inactive, so its texture can be used again when the channel view
  // returns with the same settings.
  if (engine::shows_plain_composite(view, document)) {
    if (auto it = state.canvas.channel_views.find(document.id); it != state.canvas.channel_views.end())
      it->second.active = false;
    return std::nullopt;
  }
  const bool color_display = state.engine.preferences.interface.show_channels_in_color;
  const uint64_t key = channel_view_key_hash(channel_view_key_text(view, color_display));
  const uint32_t v = channel_view_factor(store.max_texture_side(), document.width, document.height);
  const geom::Rect whole = doc::canvas_rect(document);
  // Makes an empty entry on first use; its missing texture keeps same false, so the whole picture
  // is drawn.
  ChannelViewCache& cache = state.canvas.channel_views[document.id];
  // An inactive entry (the composite showed meanwhile) is as good as an active one: the revision tells
  // whether the document changed since.
  const bool same = cache.texture && cache.key == key && cache.factor == v && cache.doc_width == document.width &&
                    cache.doc_height == document.height;
  if (same) cache.active = true;
  if (same && cache.revision == slot.revision) return ChannelViewTexture{cache.texture, whole};
  // The dirty region is used only when the texture is exactly one revision behind. After a larger
  // gap it could not account for the earlier edits, so the whole picture is made.
  if (same && cache.revision + 1 == slot.revision && slot.dirty_region) {
    const geom::Rect part = texel_aligned(*slot.dirty_region, document.width, document.height, v);
    if (!part.empty()) {
      auto made = channel_view_image(document, view, part, v, color_display);
      if (made && *made) {
        const ChannelViewImage& image = **made;
        // Clipped to the texture: the picture of the last texel row or column never writes past its edge.
        const uint32_t x = static_cast<uint32_t>(part.x0) / v, y = static_cast<uint32_t>(part.y0) / v;
        if (x < cache.texture->width && y < cache.texture->height) {
          const uint32_t w = std::min(image.width, cache.texture->width - x);
          const uint32_t h = std::min(image.height, cache.texture->height - y);
          std::vector<uint8_t> bytes = straight_bytes(image);
          // The store expects rows packed at the clipped width, so a clipped picture is repacked
          // row by row, dropping the texels beyond the texture's edge.
          if (w != image.width || h != image.height) {
            std::vector<uint8_t> cut(size_t{w} * h * 4);
            for (uint32_t row = 0; row < h; ++row)
              std::memcpy(cut.data() + size_t{row} * w * 4, bytes.data() + size_t{row} * image.width * 4, size_t{w} * 4);
            bytes = std::move(cut);
          }
          (void)store.update(*cache.texture, x, y, w, h, bytes);
        }
      }
    }
    // A failed partial picture keeps the texture as it was, but counts as done.
    cache.revision = slot.revision;
    return ChannelViewTexture{cache.texture, whole};
  }
  auto made = channel_view_image(document, view, whole, v, color_display);
  // The cache is left untouched on failure, so its old revision or key makes the next call try
  // again.
  if (!made || !*made) return std::nullopt;
  const ChannelViewImage& image = **made;
  std::vector<uint8_t> bytes = straight_bytes(image);
  if (!(cache.texture && cache.texture->width == image.width && cache.texture->height == image.height &&
        store.update(*cache.texture, 0, 0, image.width, image.height, bytes))) {
    CanvasTextureRef made_texture =
        store.create("channel-view-" + std::to_string(document.id), image.width, image.height, std::move(bytes));
    // Returns before the fields below are written, so the entry still describes the texture it
    // held before.
    if (!made_texture) return std::nullopt;
    cache.texture = std::move(made_texture);
  }
  cache.revision = slot.revision;
  cache.key = key;
  cache.factor = v;
  cache.doc_width = document.width;
  cache.doc_height = document.height;
  cache.active = true;
  return ChannelViewTexture{cache.texture, whole};
}

// Rewrites only the entry's key and leaves its revision alone, so the next refresh still sees the
// commit as a newer revision to draw.
void adopt_committed_preview(AppState& state, uint64_t document_key, uint64_t preview_key, uint64_t revision) {
  auto it = state.canvas.cpu_textures.find(document_key);
  if (it == state.canvas.cpu_textures.end()) return;
  CpuCanvasEntry& e = it->second;
  const engine::DocumentSlot* slot = nullptr;
  for (const auto& s : state.engine.slots)
    if (s.document && s.document->id == document_key) slot = &s;
  if (!slot) return;
  const uint64_t identity = cpu_display_identity(state, *slot->document, e);
  // The texture was stored under preview_key ^ identity; dropping the preview part leaves the key
  // of the plain document. With key 5 and identity 9, a stored 12 becomes 9. If the revision or
  // the look has moved since, nothing matches and the entry stays as it is.
  if (e.revision == revision && e.combined_key == (preview_key ^ identity)) e.combined_key = identity;
}

std::optional<uint64_t> canvas_shown_revision(const AppState& state, uint64_t document_id) {
  // The GPU canvas answers first; the CPU entry is consulted when there is no GPU canvas or it has
  // no state for this document.
  if (state.gpu_canvas)
    if (const auto shown = state.gpu_canvas->shown_state(document_id)) return shown->first;
  // An entry can exist without a texture, for example after a failed create, and its revision then
  // describes no picture.
  if (const auto it = state.canvas.cpu_textures.find(document_id);
      it != state.canvas.cpu_textures.end() && it->second.texture)
    return it->second.revision;
  return std::nullopt;
}

void prune_canvas_textures(AppState& state) {
  // Open ids are gathered once, and every cache below is tested against this set.
  std::unordered_set<uint64_t> open;
  for (const engine::DocumentSlot& s : state.engine.slots)
    if (s.document) open.insert(s.document->id);
  std::erase_if(state.canvas.cpu_textures, [&](const auto& kv) { return !open.contains(kv.first); });
  std::erase_if(state.canvas.channel_views, [&](const auto& kv) { return !open.contains(kv.first); });
  // The edit previews hold whole documents: a closed one's go with it.
  AdjustmentLayerPreview& p = state.canvas.adjust_layer_preview;
  if (p.shown && !open.contains(p.shown_document)) p.shown.reset();
  if (p.proxy && !open.contains(p.proxy_document)) p.proxy.reset();
  // The rendered flag is cleared as well, so a preview rendered for a closed document does not
  // count as current.
  if (!open.contains(p.rendered_document)) p.rendered = false;
  if (!open.contains(state.canvas.filter_preview.document)) state.canvas.filter_preview = {};
}

}  // namespace qv::ui
