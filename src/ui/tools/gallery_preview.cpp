/*
 * Turns the gallery session into pictures: the large preview and the small effect thumbnails. The
 * session's stack and colours become a JSON settings object, and a hash of that text with the
 * visible region and step decides whether the stored preview still holds. When it does not, the
 * region is sampled down, each visible effect runs in turn on the previous one's pixels in its own
 * scratch engine, and the result becomes 8-bit RGBA and then a texture. Thumbnails take the same
 * path with a one-effect stack over the session's thumbnail source. Textures, key and built flags
 * live in the session, so repeated calls cost little.
 */
#include "ui/tools/gallery_preview.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "algo/gallery_effects.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "color/display_convert.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/tools/gallery.hpp"

namespace qv::ui {

namespace {

using json = nlohmann::json;

// Each thumbnail runs an effect command to its end inside the call, so this caps how long one
// frame can be held up.
constexpr size_t kThumbnailsPerFrame = 6;

// Converting a double outside the int32 range is undefined, hence the clamp before the cast. NaN
// passes through std::clamp unchanged, so it is turned into 0 first.
int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

json colour_json(const std::array<float, 4>& c) {
  json out = json::array();
  for (float v : c) out.push_back(base::json_f32(v));
  return out;
}

// The bytes are taken by shifts, lowest first, so the hash does not depend on the host's byte
// order: 258 goes in as 2, 1, 0, 0.
void write_i32(base::SipHasher13& h, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  h.write(b, 4);
}

gpu::gl::TextureHandle upload(const std::string& name, const GalleryImage& image) {
  return upload_window_texture(name, PreviewImage{image.width, image.height, image.rgba});
}

// One effect command over the surface on a throw-away engine; the layer's pixels afterwards.
base::expected<raster::Surface, std::string> run_effect(const raster::Surface& surface, std::string_view command,
                                                        const json& params, const json& settings,
                                                        const std::shared_ptr<const engine::Catalogue>& catalogue) {
  // A surface without content comes back unchanged, so no engine is set up for it.
  const geom::Rect bounds = raster::surface_content_bounds(surface);
  if (bounds.empty()) return surface;
  engine::Engine scratch = engine::new_engine(catalogue);
  // Only a four-element array is accepted; within it, an element that is not a number leaves that
  // channel at the engine's own value.
  const auto colour = [&](const char* key, std::array<float, 4> fallback) {
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_array() || it->size() != 4) return fallback;
    for (size_t i = 0; i < 4; ++i)
      if ((*it)[i].is_number()) fallback[i] = (*it)[i].get<float>();
    return fallback;
  };
  scratch.foreground_color = colour("foreground", scratch.foreground_color);
  scratch.background_color = colour("background", scratch.background_color);
  // The document reaches from the origin to the content's far corner, so pixels keep their
  // coordinates: content from (10, 20) to (50, 60) gives a 50 × 60 document. The floor of 1 covers
  // content that lies wholly left of or above the origin.
  doc::Document d = doc::new_document("gallery", static_cast<uint32_t>(std::max(bounds.x1, 1)),
                                      static_cast<uint32_t>(std::max(bounds.y1, 1)), surface.format.mode,
                                      surface.format.sample);
  d.layers.push_back(doc::new_layer("gallery", surface));
  // Read before the document is moved into the engine; `d` must not be used after that.
  const doc::LayerId id = d.layers[0].id;
  const size_t slot = engine::add_document(scratch, std::move(d));
  // The command is given no layer id, so the target has to be set as active and selected before it
  // runs.
  scratch.slots[slot].active_layer_id = id;
  scratch.slots[slot].selected_layers = {id};
  engine::CommandResult r = engine::execute_command_and_wait(scratch, command, params.is_object() ? params : json::object());
  if (!r) return base::unexpected(r.error().text());
  // The slot and layer are looked up again because the command may have replaced the document's
  // content. The surface is returned as a copy, since the scratch engine that owns it ends with
  // this function.
  const engine::DocumentSlot* after = engine::active_slot(scratch);
  if (!after || after->document->layers.empty()) return base::unexpected(std::string("the effect left no layer"));
  const raster::Surface* out = std::get_if<raster::Surface>(&after->document->layers.front().content);
  if (!out) return base::unexpected(std::string("the effect left no pixel layer"));
  return *out;
}

}  // namespace

GalleryView gallery_view(float zoom, std::array<float, 2> stored, float area_w, float area_h, uint32_t doc_w, uint32_t doc_h) {
  const double pw = std::isnan(area_w) ? 0.0 : std::max(0.0, double(area_w));
  const double ph = std::isnan(area_h) ? 0.0 : std::max(0.0, double(area_h));
  const double W = doc_w, H = doc_h;
  GalleryView v;
  if (zoom > 0) {
    v.scale = zoom;
    v.centre = stored;
  } else {
    // A document side of 0 leaves the other side to decide; both 0 fit at 100 %.
    const double rx = W > 0 ? (pw - 24) / W : std::numeric_limits<double>::infinity();
    const double ry = H > 0 ? (ph - 24) / H : std::numeric_limits<double>::infinity();
    // An area narrower than the 24-point margin makes the ratio negative; the lower bound lifts it
    // to 0.005, so the divisions by the scale below stay valid.
    v.scale = static_cast<float>(std::min(1.0, std::max(0.005, std::min(rx, ry))));
    v.centre = {static_cast<float>(W / 2), static_cast<float>(H / 2)};
  }
  const double s = v.scale;
  const double hx = pw / s / 2, hy = ph / s / 2;
  // Rounding outwards keeps pixels that are only partly visible at the area's edges.
  geom::Rect r{saturating_i32(std::floor(v.centre[0] - hx)), saturating_i32(std::floor(v.centre[1] - hy)),
               saturating_i32(std::ceil(v.centre[0] + hx)), saturating_i32(std::ceil(v.centre[1] + hy))};
  r = geom::rect_intersect(r, geom::Rect{0, 0, saturating_i32(W), saturating_i32(H)});
  v.region = r.empty() ? geom::Rect{} : r;
  // In the scale's own precision: 1 / 0.005f is 200 there, a hair over it in doubles.
  const double step = std::ceil(1.0f / v.scale);
  // The step rounds up, so a scale of 0.3 samples every 4th pixel, and any scale of 1 or more
  // gives 1. A scale so tiny that its inverse overflows falls back to 1.
  v.step = std::isfinite(step) ? static_cast<uint32_t>(std::clamp(step, 1.0, double(UINT32_MAX))) : 1u;
  return v;
}

// The 0.001 taken off keeps a zoom that sits on a step, or a rounding error above it, from
// returning that same step: 1 becomes 0.999 and goes to 0.5, while 0.125 becomes 0.124 and drops
// to Fit.
float gallery_zoom_out(float zoom) {
  const float v = std::max(zoom, 0.0f) - 0.001f;
  for (float z : {4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f})
    if (v > z) return z;
  return 0;
}

// The margin is added here for the same reason: 0.5 becomes 0.501 and goes to 1, and Fit's 0 goes
// to 0.125.
float gallery_zoom_in(float zoom) {
  const float v = zoom + 0.001f;
  for (float z : {0.125f, 0.25f, 0.5f, 1.0f, 2.0f})
    if (v < z) return z;
  return 4;
}

std::string gallery_zoom_label(float zoom) {
  if (!(zoom > 0)) return std::string(i18n::tr("Fit"));
  // Halves round away from zero, so 0.125 reads "13%". The clamp keeps a huge zoom inside the
  // int64 range.
  const double pct = std::round(double(zoom) * 100.0);
  return std::to_string(static_cast<int64_t>(std::clamp(pct, -1e15, 1e15))) + "%";
}

// Serves both as input to apply_gallery_effects and as text for the render key, so whatever
// changes the picture through the stack or colours has to be in here. An effect index beyond the
// catalogue writes a null filter, which the apply step skips.
json gallery_settings_json(const FilterGallerySession& s) {
  const auto specs = algo::gallery_effect_specs();
  json effects = json::array();
  for (const GalleryEffectLayer& l : s.effects)
    effects.push_back({{"filter", l.effect < specs.size() ? json(specs[l.effect].id) : json()},
                       {"params", l.params},
                       {"visible", l.visible}});
  return {{"effects", std::move(effects)}, {"foreground", colour_json(s.foreground)}, {"background", colour_json(s.background)}};
}

uint64_t gallery_render_key(const json& settings, const geom::Rect& region, uint32_t step) {
  base::SipHasher13 h(0, 0);
  // Object keys are dumped in sorted order, so equal settings give equal text. The replace handler
  // keeps invalid UTF-8 in a parameter from throwing.
  const std::string text = settings.dump(-1, ' ', false, json::error_handler_t::replace);
  h.write(text.data(), text.size());
  // 0xFF cannot occur in UTF-8, so it marks where the text ends and the numbers begin. The layer's
  // pixels are not hashed: a key only holds for one source.
  const uint8_t end = 0xFF;
  h.write(&end, 1);
  for (int32_t v : {region.x0, region.y0, region.x1, region.y1}) write_i32(h, v);
  write_i32(h, static_cast<int32_t>(step));
  return h.finish();
}

raster::Surface sample_surface_region(const raster::Surface& surface, const geom::Rect& region, uint32_t step) {
  // Copying and then dropping the tiles keeps the format and every other property of the source.
  raster::Surface out = surface;
  out.tiles.clear();
  const uint32_t st = std::max<uint32_t>(step, 1);
  // Rounds up so a partial last step still gives a pixel: a width of 10 at step 4 gives 3, from
  // offsets 0, 4 and 8.
  const int64_t w = (region.width() + st - 1) / st, h = (region.height() + st - 1) / st;
  if (w == 0 || h == 0) return out;
  const size_t spp = raster::samples_per_pixel(surface.format);
  std::vector<float> row(static_cast<size_t>(w)), values(static_cast<size_t>(w) * spp);
  const int32_t step_i = static_cast<int32_t>(std::min<uint32_t>(st, INT32_MAX));
  for (int64_t j = 0; j < h; ++j) {
    const int64_t y = int64_t{region.y0} + j * st;
    if (y > INT32_MAX) break;
    for (size_t c = 0; c < spp; ++c) {
      // Runs are read one channel at a time and interleaved into `values`; with 4 samples per
      // pixel, channel 1 of pixel 2 lands at index 9.
      raster::surface_pixel_run(surface, static_cast<int32_t>(y), region.x0, step_i, c, row);
      for (int64_t i = 0; i < w; ++i) values[static_cast<size_t>(i) * spp + c] = row[static_cast<size_t>(i)];
    }
    (void)raster::write_region(out, geom::Rect{0, static_cast<int32_t>(j), static_cast<int32_t>(w), static_cast<int32_t>(j + 1)},
                               values);
  }
  return out;
}

GalleryImage surface_to_color_image(const raster::Surface& surface, uint32_t width, uint32_t height) {
  GalleryImage img;
  auto values = raster::read_region(surface, geom::Rect{0, 0, saturating_i32(width), saturating_i32(height)});
  // A failed read gives a 0 × 0 image without bytes.
  if (!values) return img;
  img.width = width;
  img.height = height;
  const size_t spp = raster::samples_per_pixel(surface.format);
  const uint64_t n = uint64_t{width} * height;
  img.rgba.resize(n * 4);
  // Rounds to nearest, so 0.5 becomes 128; NaN becomes 0 before the cast.
  const auto byte = [](float v) { return static_cast<uint8_t>(std::floor((std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) * 255.0f + 0.5f)); };
  for (uint64_t i = 0; i < n; ++i) {
    color::Rgba c = color::pixel_to_rgba(surface.format, std::span<const float>(values->data() + i * spp, spp));
    const float a = surface.format.alpha ? c[3] : 1.0f;
    for (int k = 0; k < 3; ++k) img.rgba[i * 4 + k] = byte(c[k] * (surface.format.alpha ? a : 1.0f));
    img.rgba[i * 4 + 3] = byte(a);
  }
  return img;
}

GalleryEffectsResult apply_gallery_effects(const raster::Surface& surface, const json& settings,
                                           const std::shared_ptr<const engine::Catalogue>& catalogue) {
  GalleryEffectsResult out{surface, {}, std::nullopt};
  if (!settings.is_object()) return out;
  const auto effects = settings.find("effects");
  if (effects == settings.end() || !effects->is_array()) return out;
  for (const json& e : *effects) {
    if (!e.is_object()) continue;
    const auto visible = e.find("visible");
    // Only an explicit false hides an effect; the thumbnails' entries have no "visible" and run.
    if (visible != e.end() && visible->is_boolean() && !visible->get<bool>()) continue;
    const auto filter = e.find("filter");
    if (filter == e.end() || !filter->is_string()) continue;
    const std::string command = "filter.gallery." + filter->get<std::string>();
    if (!catalogue || !engine::find_command_spec(*catalogue, command)) {
      if (std::find(out.missing.begin(), out.missing.end(), command) == out.missing.end()) out.missing.push_back(command);
      continue;
    }
    const auto params = e.find("params");
    auto r = run_effect(out.surface, command, params != e.end() ? *params : json::object(), settings, catalogue);
    if (!r) {
      // A failed effect leaves the pixels as they were and the rest of the stack still runs; only
      // the first failure is kept.
      if (!out.error) out.error = command + ": " + r.error();
      continue;
    }
    out.surface = std::move(*r);
  }
  return out;
}

bool refresh_gallery_preview(FilterGallerySession& s, const GalleryView& view, std::array<float, 2> origin,
                             std::array<float, 2> size, const std::shared_ptr<const engine::Catalogue>& catalogue) {
  const json settings = gallery_settings_json(s);
  const uint64_t key = gallery_render_key(settings, view.region, view.step);
  // Maps the region's corners through the area's centre: with the centre at 300, view centre 50
  // and scale 2, document x 0 lands at 200.
  const auto image_rect = [&] {
    const float cx = origin[0] + size[0] / 2, cy = origin[1] + size[1] / 2;
    const float sc = view.scale;
    return std::array<float, 4>{cx + (float(view.region.x0) - view.centre[0]) * sc, cy + (float(view.region.y0) - view.centre[1]) * sc,
                                cx + (float(view.region.x1) - view.centre[0]) * sc, cy + (float(view.region.y1) - view.centre[1]) * sc};
  };
  if (view.region.empty()) return false;
  // Moving the window changes where the picture goes but not the key, so the rectangle is updated
  // without rendering.
  if (s.render_key == key) {
    s.image_rect = image_rect();
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  const raster::Surface sampled = sample_surface_region(s.source, view.region, view.step);
  GalleryEffectsResult applied = apply_gallery_effects(sampled, settings, catalogue);
  const uint32_t st = std::max<uint32_t>(view.step, 1);
  // Must match the size sample_surface_region produces, or the read would cut or pad the picture.
  const auto w = static_cast<uint32_t>((view.region.width() + st - 1) / st), h = static_cast<uint32_t>((view.region.height() + st - 1) / st);
  const GalleryImage image = surface_to_color_image(applied.surface, w, h);
  // The texture is reused only at the same size with a current context and a successful update;
  // otherwise a new one is uploaded.
  if (s.preview_texture && s.preview_texture->width() == w && s.preview_texture->height() == h && window_context_current() &&
      gpu::gl::update_rgba8(*s.preview_texture, 0, 0, w, h, image.rgba)) {
  } else {
    s.preview_texture = upload("gallery-preview", image);
  }
  s.missing_effects = std::move(applied.missing);
  s.effect_error = std::move(applied.error);
  s.preview_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Stored even when an effect failed or was missing, so a failing stack is not run again every
  // frame until the settings or view change.
  s.render_key = key;
  s.image_rect = image_rect();
  ++s.preview_renders;
  return true;
}

bool build_gallery_thumbnails(FilterGallerySession& s, const std::shared_ptr<const engine::Catalogue>& catalogue) {
  const auto specs = algo::gallery_effect_specs();
  // An effect's index is shared by the specs, both lists and the category ranges. Growing the
  // lists keeps thumbnails already built.
  if (s.thumbnails.size() < specs.size()) s.thumbnails.resize(specs.size());
  if (s.thumbnail_built.size() < specs.size()) s.thumbnail_built.resize(specs.size(), false);
  const auto categories = gallery_categories();
  size_t built = 0;
  for (size_t k = 0; k < specs.size(); ++k) {
    if (s.thumbnail_built[k]) continue;
    bool open = false;
    for (size_t c = 0; c < categories.size(); ++c)
      if (k >= categories[c].first && k <= categories[c].last) open = s.category_open[c];
    if (!open) continue;
    // Reached only when a seventh thumbnail is due, so exactly six due ones finish with false.
    if (built == kThumbnailsPerFrame) return true;
    const json settings = {{"effects", json::array({json{{"filter", specs[k].id}}})},
                           {"foreground", colour_json(s.foreground)},
                           {"background", colour_json(s.background)}};
    const GalleryEffectsResult applied = apply_gallery_effects(s.thumbnail_source, settings, catalogue);
    // Measured on the source, not the result, so an effect that spreads or shrinks the content
    // does not change the thumbnail's size.
    const geom::Rect b = raster::surface_content_bounds(s.thumbnail_source);
    const GalleryImage image = surface_to_color_image(applied.surface, static_cast<uint32_t>(std::max(b.x1, 1)),
                                                      static_cast<uint32_t>(std::max(b.y1, 1)));
    s.thumbnails[k] = upload("gallery-thumb-" + std::string(specs[k].id), image);
    // Set whether or not the effect succeeded; a failed one shows the plain sample and is not
    // retried on the next frame.
    s.thumbnail_built[k] = true;
    ++built;
  }
  return false;
}

}  // namespace qv::ui
