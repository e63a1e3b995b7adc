// Layer tree walks, the whole-pixel surface transform of canvas rotations and flips, and lookups of
// layers and their pixels by id.
#include "engine/layer_walk.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

#include "compose/bounds.hpp"
#include "doc/clone.hpp"
#include "doc/tree.hpp"
#include "vector/shape_render.hpp"

namespace qv::engine {
namespace {

using raster::kTileSize;
using raster::TileKey;

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

struct Span64 {
  int64_t x0, y0, x1, y1;  // half-open
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Span64 intersect(const Span64& a, const Span64& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Span64 tile_span(TileKey k) {
  const int64_t x = int64_t{k.tx} * kTileSize, y = int64_t{k.ty} * kTileSize;
  return {x, y, x + kTileSize, y + kTileSize};
}

// The image of a source rectangle under the orientation (half-open in, half-open out).
Span64 forward_span(const Span64& s, const Orientation& o) {
  const int64_t w = o.width, h = o.height;
  switch (o.kind) {
    case Orientation::FlipHorizontal:
      return {w - s.x1, s.y0, w - s.x0, s.y1};
    case Orientation::FlipVertical:
      return {s.x0, h - s.y1, s.x1, h - s.y0};
    case Orientation::Rotate180:
      return {w - s.x1, h - s.y1, w - s.x0, h - s.y0};
    case Orientation::Rotate90Clockwise:
      return {h - s.y1, s.x0, h - s.y0, s.x1};
    default:
      return {s.y0, w - s.x1, s.y1, w - s.x0};
  }
}

// The orientation that undoes `o`: flips and the half turn undo themselves; a quarter turn is undone by
// the opposite one on the turned canvas, whose sides are swapped.
Orientation inverse_of(const Orientation& o) {
  if (o.kind == Orientation::Rotate90Clockwise)
    return {o.height, o.width, Orientation::Rotate90CounterClockwise};
  if (o.kind == Orientation::Rotate90CounterClockwise)
    return {o.height, o.width, Orientation::Rotate90Clockwise};
  return o;
}

// Destination of source pixel (x, y).
std::pair<int64_t, int64_t> forward_pixel(int64_t x, int64_t y, const Orientation& o) {
  const int64_t w = o.width, h = o.height;
  switch (o.kind) {
    case Orientation::FlipHorizontal:
      return {w - 1 - x, y};
    case Orientation::FlipVertical:
      return {x, h - 1 - y};
    case Orientation::Rotate180:
      return {w - 1 - x, h - 1 - y};
    case Orientation::Rotate90Clockwise:
      return {h - 1 - y, x};
    default:
      return {y, w - 1 - x};
  }
}

// Change of the destination pixel, in pixels of a tile's row-major layout, per step of the source x.
int64_t dest_step_per_source_x(const Orientation& o) {
  switch (o.kind) {
    case Orientation::FlipVertical:
      return 1;
    case Orientation::FlipHorizontal:
    case Orientation::Rotate180:
      return -1;
    case Orientation::Rotate90Clockwise:
      return kTileSize;
    default:
      return -int64_t{kTileSize};
  }
}

template <size_t N>
void copy_run_fixed(const uint8_t* src, uint8_t* dst, int64_t count, int64_t dstep) {
  for (int64_t i = 0; i < count; ++i) {
    std::memcpy(dst, src, N);
    src += N;
    dst += dstep * static_cast<int64_t>(N);
  }
}

void copy_run(const uint8_t* src, uint8_t* dst, int64_t count, int64_t dstep, size_t bpp) {
  switch (bpp) {
    case 1:
      return copy_run_fixed<1>(src, dst, count, dstep);
    case 2:
      return copy_run_fixed<2>(src, dst, count, dstep);
    case 4:
      return copy_run_fixed<4>(src, dst, count, dstep);
    case 8:
      return copy_run_fixed<8>(src, dst, count, dstep);
    case 16:
      return copy_run_fixed<16>(src, dst, count, dstep);
    default:
      for (int64_t i = 0; i < count; ++i) {
        std::memcpy(dst, src, bpp);
        src += bpp;
        dst += dstep * static_cast<int64_t>(bpp);
      }
  }
}

constexpr int64_t kQuarterRows = 8;

// kQuarterRows source rows of 4-byte pixels, `count` long from `src` (rows a tile row apart), to the
// destination whose first row's first pixel is `dst`: source x steps the destination by `dstep`
// pixels and each source row by `rstep` (+1 or -1).
void turn_rows4(const uint8_t* src, uint8_t* dst, int64_t count, int64_t dstep, int64_t rstep) {
  for (int64_t i = 0; i < count; ++i) {
    uint32_t px[kQuarterRows];
    for (int64_t r = 0; r < kQuarterRows; ++r) std::memcpy(&px[r], src + (r * kTileSize + i) * 4, 4);
    uint8_t* d = dst + i * dstep * 4;
    if (rstep > 0) {
      std::memcpy(d, px, sizeof px);
    } else {
      uint32_t rev[kQuarterRows];
      for (int64_t r = 0; r < kQuarterRows; ++r) rev[r] = px[kQuarterRows - 1 - r];
      std::memcpy(d - (kQuarterRows - 1) * 4, rev, sizeof rev);
    }
  }
}

void fill_with_pixel(std::span<uint8_t> bytes, std::span<const uint8_t> pixel) {
  const size_t bpp = pixel.size();
  if (bpp == 0) return;
  std::memcpy(bytes.data(), pixel.data(), bpp);
  size_t done = bpp;
  while (done < bytes.size()) {  // doubling copies
    const size_t n = std::min(done, bytes.size() - done);
    std::memcpy(bytes.data() + done, bytes.data(), n);
    done += n;
  }
}

bool all_pixels_equal(std::span<const uint8_t> bytes, size_t bpp) {
  for (size_t off = bpp; off + bpp <= bytes.size(); off += bpp)
    if (std::memcmp(bytes.data(), bytes.data() + off, bpp) != 0) return false;
  return true;
}

// The one uniform tile every key from `a` to `b` holds; null when a key is missing or holds another tile.
const raster::SharedTile* single_uniform_source(
    const raster::Surface& surface, TileKey a, TileKey b,
    const std::unordered_map<const raster::Tile*, bool>& uniform) {
  const raster::SharedTile* first = nullptr;
  for (int32_t ty = a.ty; ty <= b.ty; ++ty)
    for (int32_t tx = a.tx; tx <= b.tx; ++tx) {
      auto it = surface.tiles.find({tx, ty});
      if (it == surface.tiles.end()) return nullptr;
      if (!first) {
        auto u = uniform.find(it->second.get());
        if (u == uniform.end() || !u->second) return nullptr;
        first = &it->second;
      } else if (!(it->second == *first)) {
        return nullptr;
      }
    }
  return first;
}

void collect_surfaces(std::span<doc::Layer> layers, std::vector<raster::Surface*>& out) {
  for (doc::Layer& layer : layers) {
    if (layer.mask) out.push_back(&layer.mask->surface);
    if (layer.fill_cache) out.push_back(&layer.fill_cache->surface);
    // Video frames are pixels of the layer as much as its surface is: they turn with it.
    if (layer.video)
      for (raster::Surface& frame : layer.video->frames) out.push_back(&frame);
    std::visit(
        [&](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, raster::Surface>) {
            out.push_back(&c);
          } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
            collect_surfaces(c.children, out);
          } else if constexpr (std::is_same_v<T, doc::TextContent> ||
                               std::is_same_v<T, vector::ShapeContent>) {
            if (c.cache) out.push_back(&*c.cache);
          } else if constexpr (std::is_same_v<T, doc::SmartObject>) {
            if (c.cache) out.push_back(&*c.cache);
            if (c.filter_mask) out.push_back(&c.filter_mask->surface);
          }
        },
        layer.content);
  }
}

}  // namespace

raster::Surface transform_surface(const raster::Surface& surface, const Orientation& o) {
  if (o.kind > Orientation::Rotate90CounterClockwise) return surface;
  raster::Surface out;
  out.format = surface.format;
  out.default_pixel = surface.default_pixel;
  const geom::Rect cb = raster::surface_content_bounds(surface);
  if (cb.empty()) return out;
  const Span64 content{cb.x0, cb.y0, cb.x1, cb.y1};
  const Span64 plane{kI32Min, kI32Min, kI32Max, kI32Max};
  const Span64 dest_content = intersect(forward_span(content, o), plane);
  if (dest_content.empty()) return out;

  // The destination tiles that some stored source tile inside the content bounds maps onto.
  std::set<TileKey> keys;
  for (const auto& [key, tile] : surface.tiles) {
    const Span64 src = intersect(tile_span(key), content);
    if (src.empty()) continue;
    const Span64 dst = intersect(forward_span(src, o), plane);
    if (dst.empty()) continue;
    const TileKey a = raster::tile_key_of(static_cast<int32_t>(dst.x0), static_cast<int32_t>(dst.y0));
    const TileKey b = raster::tile_key_of(static_cast<int32_t>(dst.x1 - 1), static_cast<int32_t>(dst.y1 - 1));
    for (int32_t ty = a.ty; ty <= b.ty; ++ty)
      for (int32_t tx = a.tx; tx <= b.tx; ++tx) keys.insert({tx, ty});
  }
  std::vector<TileKey> dest_keys(keys.begin(), keys.end());
  std::vector<raster::SharedTile> made(dest_keys.size());
  const size_t bpp = raster::bytes_per_pixel(surface.format);

  // A tile stored under several keys (the one solid tile an opaque fill shares) whose pixels all hold one
  // value looks the same turned: destination tiles made only of it share it instead of copying.
  std::unordered_map<const raster::Tile*, bool> uniform;
  {
    std::unordered_map<const raster::Tile*, uint32_t> uses;
    for (const auto& [key, tile] : surface.tiles) ++uses[tile.get()];
    for (const auto& [tile, n] : uses)
      if (n > 1) uniform[tile] = all_pixels_equal(tile->bytes(), bpp);
  }
  const size_t tile_bytes = raster::tile_byte_size(surface.format);
  const int64_t dstep = dest_step_per_source_x(o);
  const bool quarter =
      o.kind == Orientation::Rotate90Clockwise || o.kind == Orientation::Rotate90CounterClockwise;

  // First which destination tiles take a shared uniform tile and which need a buffer of their own, so
  // that the buffers come in one batch (fresh memory in a few large blocks, not a mapping per tile).
  struct Plan {
    Span64 dtile, pre;
    TileKey sa, sb;
    bool fresh = false;
  };
  std::vector<Plan> plans(dest_keys.size());
  tbb::parallel_for(size_t{0}, dest_keys.size(), [&](size_t i) {
    Plan& p = plans[i];
    p.dtile = tile_span(dest_keys[i]);
    const Span64 dpart = intersect(p.dtile, dest_content);
    if (dpart.empty()) return;
    p.pre = intersect(forward_span(dpart, inverse_of(o)), content);
    p.sa = raster::tile_key_of(static_cast<int32_t>(p.pre.x0), static_cast<int32_t>(p.pre.y0));
    p.sb = raster::tile_key_of(static_cast<int32_t>(p.pre.x1 - 1), static_cast<int32_t>(p.pre.y1 - 1));
    if ((p.pre.x1 - p.pre.x0) * (p.pre.y1 - p.pre.y0) == int64_t{raster::kTilePixels}) {
      if (const raster::SharedTile* same = single_uniform_source(surface, p.sa, p.sb, uniform)) {
        made[i] = *same;
        return;
      }
    }
    p.fresh = true;
  });
  std::vector<size_t> fresh;
  for (size_t i = 0; i < plans.size(); ++i)
    if (plans[i].fresh) fresh.push_back(i);
  std::vector<raster::SharedTile> buffers = raster::SharedTile::uninitialised_batch(tile_bytes, fresh.size());

  tbb::parallel_for(size_t{0}, fresh.size(), [&](size_t f) {
    const size_t i = fresh[f];
    const Plan& p = plans[i];
    const Span64& dtile = p.dtile;
    const Span64& pre = p.pre;
    raster::SharedTile tile = std::move(buffers[f]);
    std::span<uint8_t> dbytes = raster::unshare_tile(tile);
    bool filled_default = false;
    auto ensure_default = [&] {
      if (!filled_default) fill_with_pixel(dbytes, surface.default_pixel);
      filled_default = true;
    };
    // A partly covered tile starts from the default pixel; gaps between stored source tiles too.
    if ((pre.x1 - pre.x0) * (pre.y1 - pre.y0) != int64_t{raster::kTilePixels}) ensure_default();
    bool wrote = false;
    for (int32_t ty = p.sa.ty; ty <= p.sb.ty; ++ty) {
      for (int32_t tx = p.sa.tx; tx <= p.sb.tx; ++tx) {
        auto it = surface.tiles.find({tx, ty});
        if (it == surface.tiles.end()) {
          ensure_default();
          continue;
        }
        const Span64 block = intersect(tile_span({tx, ty}), pre);
        if (block.empty()) continue;
        const uint8_t* sbytes = it->second->data();
        const int64_t stx = int64_t{tx} * kTileSize, sty = int64_t{ty} * kTileSize;
        int64_t y = block.y0;
        // A quarter turn writes each source row down a destination column. Eight rows at a time go
        // across instead: for each source x their eight pixels land side by side in one destination row,
        // so every destination cache line is written whole rather than one pixel per row pass.
        if (quarter && bpp == 4) {
          const int64_t rstep = o.kind == Orientation::Rotate90Clockwise ? -1 : 1;  // per source row
          for (; y + kQuarterRows <= block.y1; y += kQuarterRows) {
            const auto [dx, dy] = forward_pixel(block.x0, y, o);
            const int64_t didx = (dy - dtile.y0) * kTileSize + (dx - dtile.x0);
            const int64_t sidx = (y - sty) * kTileSize + (block.x0 - stx);
            turn_rows4(sbytes + sidx * 4, dbytes.data() + didx * 4, block.x1 - block.x0, dstep, rstep);
          }
        }
        for (; y < block.y1; ++y) {
          const auto [dx, dy] = forward_pixel(block.x0, y, o);
          const int64_t didx = (dy - dtile.y0) * kTileSize + (dx - dtile.x0);
          const int64_t sidx = (y - sty) * kTileSize + (block.x0 - stx);
          copy_run(sbytes + sidx * static_cast<int64_t>(bpp),
                   dbytes.data() + didx * static_cast<int64_t>(bpp), block.x1 - block.x0, dstep, bpp);
        }
        wrote = true;
      }
    }
    if (wrote) made[i] = std::move(tile);
  });
  for (size_t i = 0; i < dest_keys.size(); ++i)
    if (made[i]) out.tiles.emplace_hint(out.tiles.end(), dest_keys[i], std::move(made[i]));
  return out;
}

void transform_layer_surfaces(std::span<doc::Layer> layers, const Orientation& orientation) {
  std::vector<raster::Surface*> surfaces;
  collect_surfaces(layers, surfaces);
  tbb::parallel_for(size_t{0}, surfaces.size(),
                    [&](size_t i) { *surfaces[i] = transform_surface(*surfaces[i], orientation); });
}

const LiveLayerRenderers& default_live_layer_renderers() {
  static const LiveLayerRenderers renderers;
  return renderers;
}

void refresh_live_layers(const doc::Document& document, std::span<doc::Layer> layers,
                         bool include_text_and_smart, const LiveLayerRenderers& renderers) {
  for (doc::Layer& layer : layers) {
    if (doc::GroupContent* g = layer.group()) {
      refresh_live_layers(document, g->children, include_text_and_smart, renderers);
    } else if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
      const geom::Rect canvas{0, 0, static_cast<int32_t>(std::min<uint32_t>(document.width, kI32Max)),
                              static_cast<int32_t>(std::min<uint32_t>(document.height, kI32Max))};
      shape->cache = vector::rasterize_path_to_surface(
          *shape, doc::layer_format_for(document.mode, document.depth), canvas);
    } else if (!include_text_and_smart) {
      continue;
    } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
      if (renderers.text) renderers.text(document, *text);
    } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
      if (!renderers.smart) continue;
      auto rendered = renderers.smart(document, *smart);
      // A failed or empty render keeps the old pixels; it never stops the walk.
      if (rendered && *rendered) smart->cache = std::move(**rendered);
    }
  }
}

void panel_order_layer_ids(std::span<const doc::Layer> layers, std::vector<uint64_t>& out) {
  for (size_t i = layers.size(); i-- > 0;) {
    const doc::Layer& layer = layers[i];
    out.push_back(layer.id);
    if (const doc::GroupContent* g = layer.group(); g && g->expanded) panel_order_layer_ids(g->children, out);
  }
}

const raster::Surface* layer_pixel_surface(const doc::Layer& layer) {
  return compose::layer_surface(layer);
}

base::expected<std::vector<doc::Layer>, CommandError> clone_layers_by_id(const doc::Document& document,
                                                                         std::span<const doc::LayerId> ids) {
  std::vector<doc::Layer> out;
  out.reserve(ids.size());
  for (doc::LayerId id : ids) {
    const doc::Layer* layer = doc::find_layer(document, id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(id));
    out.push_back(doc::clone_layer(*layer));
  }
  return out;
}

base::expected<std::vector<const raster::Surface*>, CommandError> layer_pixels_by_id(
    const doc::Document& document, std::span<const doc::LayerId> ids) {
  std::vector<const raster::Surface*> out;
  out.reserve(ids.size());
  for (doc::LayerId id : ids) {
    const doc::Layer* layer = doc::find_layer(document, id);
    const raster::Surface* pixels = layer ? layer_pixel_surface(*layer) : nullptr;
    if (!pixels) return base::unexpected(CommandError::no_such_layer(id));
    out.push_back(pixels);
  }
  return out;
}

base::expected<std::vector<raster::Surface>, CommandError> clone_layer_pixels_by_id(
    const doc::Document& document, std::span<const doc::LayerId> ids) {
  auto refs = layer_pixels_by_id(document, ids);
  if (!refs) return base::unexpected(std::move(refs.error()));
  std::vector<raster::Surface> out;
  out.reserve(refs->size());
  for (const raster::Surface* s : *refs) out.push_back(*s);
  return out;
}

}  // namespace qv::engine
