#include "edit/adjust/map_surface.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/adjust.hpp"
#include "compose/tiles.hpp"
#include "doc/document.hpp"
#include "raster/surface_geometry.hpp"
#include "raster/tile_groups.hpp"
#include "raster/uniform_tiles.hpp"

namespace qv::edit {

using engine::CommandError;

namespace {

// Whether the adjustment gives a pixel a result that depends on its value alone (ordered dithers
// depend on the position too).
bool pointwise(const doc::Adjustment& a) {
  if (const auto* g = std::get_if<doc::GradientMap>(&a)) return !g->dither;
  if (const auto* l = std::get_if<doc::ColorLookup>(&a)) return !l->dither;
  return true;
}

}  // namespace

base::expected<void, CommandError> map_surface_rgba(raster::Surface& surface, const geom::Rect& area,
                                                    const doc::Adjustment& adjustment,
                                                    const raster::Surface* mask,
                                                    const doc::Document& document, std::string_view what) {
  return map_surface_rgba(surface, area, adjustment, mask, compose::document_display_transform(document),
                          document.depth, what);
}

base::expected<void, CommandError> map_surface_rgba(raster::Surface& surface, const geom::Rect& area,
                                                    const doc::Adjustment& adjustment,
                                                    const raster::Surface* mask,
                                                    const color::DisplayTransformRef& transform,
                                                    raster::SampleType depth, std::string_view what) {
  if (area.empty()) return {};
  const raster::PixelFormat f = surface.format;
  const size_t spp = raster::samples_per_pixel(f);
  const size_t bpp = raster::bytes_per_pixel(f);
  const float quant = depth == raster::SampleType::U16 ? 32768.0f : 255.0f;
  const bool quantize = depth != raster::SampleType::F32;
  const bool transparent_default = f.alpha && default_pixel_values(surface).back() <= 0.0f;
  // Grey masks and channels are mostly tiles of one value (or none): those are worked out once per
  // tile from a single pixel and shared.
  const bool grey = !f.alpha && bpp == 1 && pointwise(adjustment);
  const raster::UniformTiles surface_values(grey ? &surface : nullptr);
  const raster::UniformTiles coverage_values(mask);

  // The adjusted samples of `rect`, given its samples and coverage (empty: full).
  auto adjust = [&](const geom::Rect& rect, std::vector<float>& samples, const std::vector<float>& coverage) {
    const size_t n = static_cast<size_t>(rect.area());
    compose::RgbaBuffer rgba(rect);
    for (size_t i = 0; i < n; ++i) {
      const color::Rgba c = color::pixel_to_rgba(f, std::span<const float>(samples.data() + i * spp, spp));
      std::copy(c.begin(), c.end(), rgba.pixels.data() + i * 4);
    }
    const auto before = rgba.pixels;
    compose::apply_adjustment(adjustment, rgba, false, 2.2f, quantize, quant);
    for (size_t i = 0; i < n; ++i) {
      const float cov = coverage.empty() ? 1.0f : std::clamp(coverage[i], 0.0f, 1.0f);
      const float* o = before.data() + i * 4;
      if (cov <= 0.0f || (f.alpha && o[3] <= 0.0f)) continue;  // stored bytes stay as they are
      const float* a = rgba.pixels.data() + i * 4;
      const color::Rgba mixed{o[0] + (a[0] - o[0]) * cov, o[1] + (a[1] - o[1]) * cov,
                              o[2] + (a[2] - o[2]) * cov, o[3]};
      const color::PixelSamples s = color::rgba_to_pixel(f, mixed);
      std::copy_n(s.values.data(), spp, samples.data() + i * spp);
    }
  };

  // Tiles with the same source tile, coverage and part get one result tile, shared under all their
  // keys: a whole-canvas edit of a new document's background makes a handful of tiles, not a million.
  // Uniform grey tiles are keyed by their value, so equal masks made apart still share.
  const bool position_free = pointwise(adjustment);
  const std::vector<raster::TileKey> keys = raster::tile_keys_of(area);
  const raster::TileGroups groups = raster::group_tiles(keys, [&](raster::TileKey key, std::vector<uint64_t>& w) {
    const geom::Rect part = geom::rect_intersect(raster::tile_area(key), area);
    const auto stored = surface.tiles.find(key);
    if (transparent_default && stored == surface.tiles.end()) return false;  // nothing to adjust there
    const std::optional<float> cov = mask ? coverage_values.at(key) : std::optional<float>(1.0f);
    if (cov && *cov <= 0.0f) return false;
    if (cov) {
      w.push_back(std::bit_cast<uint32_t>(*cov));
    } else {
      w.push_back(uint64_t{1} << 32);
      w.push_back(raster::tile_id(mask->tiles.at(key)));
    }
    w.push_back(raster::part_word(key, part));
    const std::optional<float> v = grey && cov && part == raster::tile_area(key) ? surface_values.at(key)
                                                                                 : std::nullopt;
    if (v) {
      w.push_back(uint64_t{2} << 32 | std::bit_cast<uint32_t>(*v));
    } else {
      w.push_back(stored == surface.tiles.end() ? 0 : raster::tile_id(stored->second));
    }
    if (!position_free) w.push_back(raster::key_word(key));
    return true;
  });
  if (auto short_of = base::memory_shortfall(
          what, base::checked_mul(groups.size(), raster::tile_byte_size(f)).value_or(UINT64_MAX)))
    return base::unexpected(CommandError::failed(*short_of));

  raster::store_grouped_tiles(surface, groups, [&](raster::TileKey key) -> raster::SharedTile {
    raster::SharedTile out;
    tbb::this_task_arena::isolate([&] {
      const color::DisplayTransformScope scope(transform);
      const geom::Rect tile_rect = raster::tile_area(key);
      const geom::Rect part = geom::rect_intersect(tile_rect, area);
      const auto stored = surface.tiles.find(key);
      const std::optional<float> cov = mask ? coverage_values.at(key) : std::optional<float>(1.0f);
      if (grey && cov && part == tile_rect) {
        if (const std::optional<float> v = surface_values.at(key)) {
          std::vector<float> one{*v};
          adjust({part.x0, part.y0, part.x0 + 1, part.y0 + 1}, one, {*cov});
          out = raster::new_filled_tile(surface, one);
          return;
        }
      }
      auto samples = raster::read_region(surface, part);
      std::vector<float> coverage;
      if (mask && !cov) {
        auto c = raster::read_region(*mask, part);
        if (!c) samples = base::unexpected(c.error());
        else coverage = std::move(*c);
      } else if (cov && *cov < 1.0f) {
        coverage.assign(static_cast<size_t>(part.area()), *cov);
      }
      if (!samples) {  // a tile-sized read cannot fail; keep what is there if it somehow does
        if (stored != surface.tiles.end()) out = stored->second;
        return;
      }
      adjust(part, *samples, coverage);
      // The new tile: the old bytes (or the default pixel) with the part written over them.
      out = stored != surface.tiles.end() ? raster::SharedTile::from_bytes(stored->second->bytes())
                                          : raster::new_filled_tile(surface, default_pixel_values(surface));
      std::span<uint8_t> bytes = raster::unshare_tile(out);
      raster::encode_tile_part(f, bytes, tile_rect, part, samples->data(), static_cast<size_t>(part.width()) * spp);
    });
    return out;
  });
  raster::drop_default_tiles(surface);
  return {};
}

}  // namespace qv::edit
