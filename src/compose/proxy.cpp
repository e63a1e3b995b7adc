// Proxy documents.
#include "compose/proxy.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <optional>

#include "base/numeric.hpp"
#include "compose/bounds.hpp"
#include "compose/coverage.hpp"

namespace qv::compose {

namespace {

int64_t floor_div(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t ceil_div(int64_t a, int64_t b) {
  return -floor_div(-a, b);
}

void reduce(raster::Surface& s, uint32_t f, const std::optional<geom::Rect>& only) {
  s = downsample_surface(s, f, only);
}

bool drawn_from_geometry(const doc::Layer& l) {
  switch (doc::layer_kind(l.content)) {
    case doc::LayerKind::Text:
      return !std::get<doc::TextContent>(l.content).cache;
    case doc::LayerKind::Smart:
      return !std::get<doc::SmartObject>(l.content).cache;
    case doc::LayerKind::Shape: {
      const auto& s = std::get<vector::ShapeContent>(l.content);
      return !s.cache || s.stroke.has_value();
    }
    default:
      return false;
  }
}

bool layer_safe(const doc::Layer& l) {
  if (effects_active(l)) return false;
  if (l.vector_mask && l.vector_mask->enabled) return false;
  if (l.mask && l.mask->enabled && layer_mask_feathered(l)) return false;
  if (drawn_from_geometry(l)) return false;
  if (const auto* g = l.group())
    for (const auto& c : g->children)
      if (!layer_safe(c)) return false;
  return true;
}

}  // namespace

raster::Surface downsample_surface(const raster::Surface& surface, uint32_t factor,
                                   const std::optional<geom::Rect>& only) {
  if (factor < 2) return surface;
  raster::Surface out =
      raster::new_surface_with_default(surface.format, raster::default_pixel_values(surface));
  geom::Rect B = raster::surface_content_bounds(surface);
  if (only) B = geom::rect_intersect(B, *only);
  if (B.empty()) return out;
  const int64_t f = std::min<uint32_t>(factor, 1048576);
  const int64_t dx0 = floor_div(B.x0, f), dy0 = floor_div(B.y0, f);
  const int64_t dx1 = ceil_div(B.x1, f), dy1 = ceil_div(B.y1, f);
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  const int64_t w = dx1 - dx0;
  // Every sample touches its own cache line of the source, so rows are gathered in parallel, a block
  // of rows at a time, and each block is written with one call. A block holds up to 64 rows but no
  // more than about 4 MiB, so sparse content far apart (a very wide row) costs no more than one row.
  const int64_t row_bytes = w * static_cast<int64_t>(bpp);
  const int64_t block_rows = std::clamp<int64_t>((int64_t{4} << 20) / std::max<int64_t>(row_bytes, 1), 1, 64);
  std::vector<uint8_t> block(static_cast<size_t>(w * std::min(block_rows, dy1 - dy0)) * bpp);
  for (int64_t by = dy0; by < dy1; by += block_rows) {
    const int64_t rows = std::min(block_rows, dy1 - by);
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(int64_t{0}, rows, [&](int64_t r) {
        const int64_t Y = by + r;
        uint8_t* row = block.data() + static_cast<size_t>(r * w) * bpp;
        // Neighbouring samples mostly share a tile, so the tile found for one is kept for the next.
        std::optional<raster::TileKey> key;
        const uint8_t* tile = nullptr;
        for (int64_t X = dx0; X < dx1; ++X) {
          uint8_t* to = row + static_cast<size_t>(X - dx0) * bpp;
          const int64_t sx = X * f, sy = Y * f;
          if (sx >= INT32_MIN && sx <= INT32_MAX && sy >= INT32_MIN && sy <= INT32_MAX) {
            const int32_t x = static_cast<int32_t>(sx), y = static_cast<int32_t>(sy);
            const raster::TileKey k = raster::tile_key_of(x, y);
            if (!key || !(*key == k)) {
              key = k;
              const auto it = surface.tiles.find(k);
              tile = it != surface.tiles.end() && it->second ? it->second->data() : nullptr;
            }
            if (tile) {
              const size_t off = (static_cast<size_t>(y & (raster::kTileSize - 1)) * raster::kTileSize +
                                  static_cast<size_t>(x & (raster::kTileSize - 1))) *
                                 bpp;
              std::copy_n(tile + off, bpp, to);
              continue;
            }
          }
          std::copy_n(surface.default_pixel.begin(), bpp, to);
        }
      });
    });
    (void)raster::write_region_raw(
        out,
        {base::saturate_i32(dx0), base::saturate_i32(by), base::saturate_i32(dx1),
         base::saturate_i32(by + rows)},
        std::span<const uint8_t>(block.data(), static_cast<size_t>(rows * w) * bpp));
  }
  return out;
}

void proxy_layer(doc::Layer& layer, uint32_t f, const std::optional<geom::Rect>& only) {
  if (layer.mask) reduce(layer.mask->surface, f, only);
  if (layer.fill_cache) reduce(layer.fill_cache->surface, f, only);
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, raster::Surface>) {
          reduce(c, f, only);
        } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
          if (c.artboard) {
            geom::Rect& r = c.artboard->rect;
            r = {base::saturate_i32(ceil_div(r.x0, f)), base::saturate_i32(ceil_div(r.y0, f)),
                 base::saturate_i32(ceil_div(r.x1, f)), base::saturate_i32(ceil_div(r.y1, f))};
          }
          for (auto& child : c.children) proxy_layer(child, f, only);
        } else if constexpr (std::is_same_v<T, doc::TextContent> || std::is_same_v<T, vector::ShapeContent> ||
                             std::is_same_v<T, doc::SmartObject>) {
          if (c.cache) reduce(*c.cache, f, only);
        }
      },
      layer.content);
}

doc::Document build_proxy_document(const doc::Document& document, uint32_t f,
                                   const std::optional<geom::Rect>& only) {
  doc::Document d = document;
  if (f < 2) return d;
  d.width = static_cast<uint32_t>(ceil_div(document.width, f));
  d.height = static_cast<uint32_t>(ceil_div(document.height, f));
  for (auto& l : d.layers) proxy_layer(l, f, only);
  for (auto& ch : d.channels) reduce(ch.surface, f, only);
  d.selection.reset();
  return d;
}

bool is_proxy_safe(const doc::Document& document) {
  for (const auto& l : document.layers)
    if (!layer_safe(l)) return false;
  return true;
}

}  // namespace qv::compose
