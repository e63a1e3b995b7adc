// Painting and erasing selected pixels tile by tile; tiles without coverage are neither read nor written.
#include "edit/pixels/selected_pixels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <climits>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "raster/surface_geometry.hpp"
#include "raster/tile_groups.hpp"
#include "raster/uniform_tiles.hpp"

namespace qv::edit {

using namespace engine;

using engine::CommandError;

namespace {

// Calls fn(samples of one pixel, coverage) for every pixel of `rect` with coverage above 0, tile by
// tile; tiles without coverage (and, with `skip_untiled`, keys without a tile) are neither read nor
// written. Tiles that read the same source tile under the same coverage over the same part share one
// result, so clearing a whole new canvas makes a handful of tiles. When the distinct results would not
// fit in memory nothing is changed and Failed says so.
template <typename Fn>
base::expected<void, CommandError> edit_covered_pixels(raster::Surface& surface, const geom::Rect& rect,
                                                       const raster::Surface* mask, bool skip_untiled, Fn&& fn) {
  if (rect.empty()) return {};
  const raster::PixelFormat f = surface.format;
  const size_t spp = raster::samples_per_pixel(f);
  const raster::UniformTiles coverage_values(mask);
  const std::vector<raster::TileKey> keys = raster::tile_keys_of(rect);
  const raster::TileGroups groups = raster::group_tiles(keys, [&](raster::TileKey key, std::vector<uint64_t>& w) {
    const auto stored = surface.tiles.find(key);
    if (skip_untiled && stored == surface.tiles.end()) return false;
    const std::optional<float> cov = mask ? coverage_values.at(key) : std::optional<float>(1.0f);
    if (cov && !(*cov > 0.0f)) return false;
    if (cov)
      w.push_back(std::bit_cast<uint32_t>(*cov));
    else
      w.insert(w.end(), {uint64_t{1} << 32, raster::tile_id(mask->tiles.at(key))});
    w.push_back(raster::part_word(key, geom::rect_intersect(raster::tile_area(key), rect)));
    w.push_back(stored == surface.tiles.end() ? 0 : raster::tile_id(stored->second));
    return true;
  });
  if (auto short_of = base::memory_shortfall(
          "the edit", base::checked_mul(groups.size(), raster::tile_byte_size(f)).value_or(UINT64_MAX)))
    return base::unexpected(CommandError::failed(*short_of));

  raster::store_grouped_tiles(surface, groups, [&](raster::TileKey key) -> raster::SharedTile {
    const geom::Rect tile_rect = raster::tile_area(key);
    const geom::Rect part = geom::rect_intersect(tile_rect, rect);
    const auto stored = surface.tiles.find(key);
    const raster::SharedTile kept = stored == surface.tiles.end() ? raster::SharedTile() : stored->second;
    const std::optional<float> cov = mask ? coverage_values.at(key) : std::optional<float>(1.0f);
    auto samples = raster::read_region(surface, part);
    std::vector<float> coverage;
    if (!cov) {
      auto c = raster::read_region(*mask, part);
      if (!c) return kept;
      coverage = std::move(*c);
    }
    if (!samples) return kept;  // a tile-sized read does not fail; keep what is there if it does
    std::vector<float>& v = *samples;
    for (size_t i = 0, n = static_cast<size_t>(part.area()); i < n; ++i) {
      const float c = cov ? *cov : std::clamp(coverage[i], 0.0f, 1.0f);
      if (c > 0.0f) fn(v.data() + i * spp, std::min(c, 1.0f));
    }
    raster::SharedTile out = kept ? raster::SharedTile::from_bytes(kept->bytes())
                                  : raster::new_filled_tile(surface, raster::default_pixel_values(surface));
    raster::encode_tile_part(f, raster::unshare_tile(out), tile_rect, part, v.data(),
                             static_cast<size_t>(part.width()) * spp);
    return out;
  });
  return {};
}

}  // namespace

base::expected<void, CommandError> fill_selected_pixels(raster::Surface& surface, const geom::Rect& rect,
                                                        const std::array<float, 4>& rgba,
                                                        const raster::Surface* mask, const doc::Document& document,
                                                        bool preserve_transparency) {
  const raster::PixelFormat f = surface.format;
  const size_t colours = raster::channel_count(f.mode);
  color::PixelSamples paint;
  {
    const color::DisplayTransformScope scope(compose::document_display_transform(document));
    paint = color::rgba_to_pixel(f, {rgba[0], rgba[1], rgba[2], 1.0f});
  }
  const float alpha = std::clamp(rgba[3], 0.0f, 1.0f);
  return edit_covered_pixels(surface, rect, mask, false, [&](float* p, float cov) {
    const float w = cov * alpha;
    if (w <= 0.0f) return;
    if (!f.alpha) {
      for (size_t c = 0; c < colours; ++c) p[c] = paint[c] * w + p[c] * (1.0f - w);
      return;
    }
    const float a = p[colours];
    const float out_a = w + a * (1.0f - w);
    for (size_t c = 0; c < colours; ++c) p[c] = (paint[c] * w + p[c] * a * (1.0f - w)) / out_a;
    if (!preserve_transparency) p[colours] = out_a;
  });
}

base::expected<void, CommandError> clear_selected_pixels(raster::Surface& surface, const geom::Rect& rect,
                                                         const raster::Surface* mask) {
  const raster::PixelFormat f = surface.format;
  if (!f.alpha || rect.empty()) return {};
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
    return {};
  }
  return edit_covered_pixels(surface, rect, mask, zero_default, [&](float* p, float cov) {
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
  // The layer is edited on a copy of its surface, so a refused edit leaves it as it was.
  raster::Surface edited = *s;
  auto done = doc::is_background_layer(d.layers, *layer) ? fill_selected_pixels(edited, area, background, mask, d)
                                    : clear_selected_pixels(edited, area, mask);
  if (!done) return done;
  raster::drop_default_tiles(edited);
  *s = std::move(edited);
  return {};
}

}  // namespace qv::edit
