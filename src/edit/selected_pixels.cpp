// Painting and erasing selected pixels band by band; bands without coverage are neither read nor written.
#include "edit/selected_pixels.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using namespace engine;

using engine::CommandError;

namespace {

// Coverage of the band, or empty when the band has none at all.
bool band_coverage(const raster::Surface* mask, const geom::Rect& band, std::vector<float>& out) {
  if (!mask) return true;
  auto c = raster::read_region(*mask, band);
  if (!c) return false;
  out = std::move(*c);
  return std::any_of(out.begin(), out.end(), [](float v) { return v > 0.0f; });
}

// Calls fn(samples of one pixel, coverage) for every pixel of `rect` with coverage above 0, band by
// band, and writes the bands back; bands without coverage are neither read nor written.
template <typename Fn>
void edit_covered_pixels(raster::Surface& surface, const geom::Rect& rect, const raster::Surface* mask,
                         bool skip_untiled, Fn&& fn) {
  const size_t spp = raster::samples_per_pixel(surface.format);
  std::vector<float> coverage;
  raster::for_each_tile_row_band(rect, [&](const geom::Rect& band) {
    if (!band_coverage(mask, band, coverage)) return;
    if (skip_untiled && !raster::has_tiles_in_rect(surface, band)) return;
    auto samples = raster::read_region_parallel(surface, band);
    if (!samples) return;
    std::vector<float>& v = *samples;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, static_cast<size_t>(band.area()), 4096),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) {
                          const float cov = mask ? std::clamp(coverage[i], 0.0f, 1.0f) : 1.0f;
                          if (cov > 0.0f) fn(v.data() + i * spp, cov);
                        }
                      });
    (void)raster::write_region_parallel(surface, band, v);
  });
}

bool is_background(const doc::Layer& l) {
  return l.name == "Background" && l.locks.transparency && l.locks.position;
}

}  // namespace

void fill_selected_pixels(raster::Surface& surface, const geom::Rect& rect, const std::array<float, 4>& rgba,
                          const raster::Surface* mask, const doc::Document& document) {
  const raster::PixelFormat f = surface.format;
  const size_t colours = raster::channel_count(f.mode);
  color::PixelSamples paint;
  {
    const color::DisplayTransformScope scope(compose::document_display_transform(document));
    paint = color::rgba_to_pixel(f, {rgba[0], rgba[1], rgba[2], 1.0f});
  }
  const float alpha = std::clamp(rgba[3], 0.0f, 1.0f);
  edit_covered_pixels(surface, rect, mask, false, [&](float* p, float cov) {
    const float w = cov * alpha;
    if (w <= 0.0f) return;
    if (!f.alpha) {
      for (size_t c = 0; c < colours; ++c) p[c] = paint[c] * w + p[c] * (1.0f - w);
      return;
    }
    const float a = p[colours];
    const float out_a = w + a * (1.0f - w);
    for (size_t c = 0; c < colours; ++c) p[c] = (paint[c] * w + p[c] * a * (1.0f - w)) / out_a;
    p[colours] = out_a;
  });
}

void clear_selected_pixels(raster::Surface& surface, const geom::Rect& rect, const raster::Surface* mask) {
  const raster::PixelFormat f = surface.format;
  if (!f.alpha || rect.empty()) return;
  const size_t spp = raster::samples_per_pixel(f);
  const size_t colours = raster::channel_count(f.mode);
  const bool zero_default = std::all_of(surface.default_pixel.begin(), surface.default_pixel.end(),
                                        [](uint8_t b) { return b == 0; });
  if (!mask && zero_default) {
    // Whole tiles inside the rectangle simply go; the rest are zeroed over their part.
    const std::vector<float> zeros(spp, 0.0f);
    const raster::TileKey a = raster::tile_key_of(rect.x0, rect.y0);
    const raster::TileKey b = raster::tile_key_of(rect.x1 - 1, rect.y1 - 1);
    // The surface's own map: fill_region below then changes this same map and the walk stays on it.
    raster::TileMap::Map& tiles = surface.tiles.edit();
    for (auto it = tiles.begin(); it != tiles.end();) {
      const raster::TileKey k = it->first;
      if (k.tx < a.tx || k.tx > b.tx || k.ty < a.ty || k.ty > b.ty) {
        ++it;
        continue;
      }
      const geom::Rect area = raster::tile_area(k);
      const geom::Rect part = geom::rect_intersect(area, rect);
      if (part == area) {
        it = tiles.erase(it);
      } else {
        (void)raster::fill_region(surface, part, zeros);
        ++it;
      }
    }
    return;
  }
  edit_covered_pixels(surface, rect, mask, zero_default, [&](float* p, float cov) {
    p[colours] *= 1.0f - cov;
    if (p[colours] <= 0.0f) std::fill(p, p + spp, 0.0f);
  });
}

base::expected<void, CommandError> clear_layer_pixels(doc::Document& d, doc::LayerId id,
                                                      const geom::Rect& area, const raster::Surface* mask,
                                                      const std::array<float, 4>& background) {
  doc::Layer* layer = doc::find_layer(d, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  auto* s = std::get_if<raster::Surface>(&layer->content);
  if (!s) return base::unexpected(CommandError::failed("the active layer has no pixels"));
  // Clearing changes pixels, so a pixel lock refuses it like every other pixel edit.
  if (layer->locks.locks_pixels())
    return base::unexpected(CommandError::failed(fmt::format(doc::kLayerLockedMessage, layer->name)));
  if (is_background(*layer))
    fill_selected_pixels(*s, area, background, mask, d);
  else
    clear_selected_pixels(*s, area, mask);
  raster::drop_default_tiles(*s);
  return {};
}

}  // namespace qv::edit
