// The style preset's swatch, drawn into a throw-away document of one layer.
#include "edit/style_thumbnail.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "base/fault.hpp"
#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "doc/document.hpp"
#include "engine/json_args.hpp"
#include "engine/pattern_overlay.hpp"

namespace qv::edit {

namespace {

// The rounded square: the signed distance of each pixel centre to a square of half-side u, with corner
// radius t, gives one pixel of soft edge.
std::vector<float> swatch_pixels(uint32_t n) {
  const float nf = static_cast<float>(n);
  const float o = std::round(nf * 0.2f), t = nf * 0.12f, c = nf / 2.0f, u = (nf - 2.0f * o) / 2.0f - t;
  std::vector<float> out(size_t{n} * n * 4);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < n; ++k) {
      const float dx = std::fabs(static_cast<float>(k) + 0.5f - c) - u;
      const float dy = std::fabs(static_cast<float>(i) + 0.5f - c) - u;
      const float d = std::min(std::max(dx, dy), 0.0f) + std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
      float* px = &out[(size_t{i} * n + k) * 4];
      px[0] = px[1] = px[2] = 0.86f;
      px[3] = std::clamp(t - d + 0.5f, 0.0f, 1.0f);
    }
  return out;
}

// The swatch layer's pixels for side n, made once per side and then shared: every preset draws over the
// same square, and shared tiles keep their ids, so the composite finds the effect maps it built for the
// last swatch of that side and style instead of building them again.
raster::Surface swatch_surface(const raster::PixelFormat& format, uint32_t n) {
  static std::mutex guard;
  static std::map<uint32_t, raster::Surface> made;  // sides 8..256, a few KiB each
  const std::lock_guard lock(guard);
  if (auto it = made.find(n); it != made.end() && it->second.format == format) return it->second;
  raster::Surface surface = raster::new_surface(format);
  const geom::Rect area{0, 0, static_cast<int32_t>(n), static_cast<int32_t>(n)};
  // The size is held to 256 and the format is the document's own: a failure is a fault of this code.
  QV_ASSERT(raster::write_region(surface, area, swatch_pixels(n)).has_value(), "style swatch not written");
  made.insert_or_assign(n, surface);
  return surface;
}

}  // namespace

doc::Document style_preset_document(const engine::Engine& engine, const presets::StylePreset& preset, uint32_t n) {
  n = std::clamp<uint32_t>(n, 8, 256);
  doc::Document d = doc::new_document_from_str("style", n, n, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer layer = doc::new_layer("swatch", swatch_surface(doc::layer_pixel_format(d), n));
  // One id for every swatch: with the shared tiles and equal effects a swatch is the same layer as the
  // last one drawn, so its effect maps come from the cache. Taken from the counter, it is no other layer's.
  static const uint64_t swatch_id = doc::next_layer_id();
  layer.id = swatch_id;
  for (const doc::Effect& effect : preset.effects) {
    doc::Effect copy = effect;
    auto pattern = engine::resolve_pattern_overlay(engine, copy);
    if (!pattern) continue;  // its pattern is nowhere: the picture goes without this effect
    if (*pattern && std::none_of(d.patterns.begin(), d.patterns.end(),
                                 [&](const doc::Pattern& p) { return p.id == (*pattern)->id; }))
      d.patterns.push_back(std::move(**pattern));
    layer.effects.items.push_back(std::move(copy));
  }
  if (preset.blend) layer.blend = *preset.blend;
  if (preset.fill_opacity) layer.fill_opacity = *preset.fill_opacity;
  d.layers.push_back(std::move(layer));
  return d;
}

std::vector<uint8_t> style_preset_thumbnail(const engine::Engine& engine, const presets::StylePreset& preset,
                                            uint32_t size) {
  const uint32_t n = std::clamp<uint32_t>(size, 8, 256);
  const geom::Rect area{0, 0, static_cast<int32_t>(n), static_cast<int32_t>(n)};
  return compose::rgba_to_rgba8(compose::composite_region(style_preset_document(engine, preset, n), area, 256)).bytes;
}

}  // namespace qv::edit
