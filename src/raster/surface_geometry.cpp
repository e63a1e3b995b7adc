// Surface geometry: tile keys of rectangles, and surfaces moved, turned or mirrored by whole pixels.
#include "raster/surface_geometry.hpp"

#include <tbb/parallel_for.h>

#include <climits>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qv::raster {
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
#ifdef __SSE2__
  if constexpr (N == 4) {
    if (dstep == -1) {
      // A mirrored row of 4-byte pixels, four at a time: one load, one reversing shuffle, one store.
      int64_t i = 0;
      for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst - (i + 3) * 4), _mm_shuffle_epi32(v, 0x1B));
      }
      for (; i < count; ++i) std::memcpy(dst - i * 4, src + i * 4, 4);
      return;
    }
  }
#endif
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

}  // namespace

std::vector<TileKey> tile_keys_of(const geom::Rect& rect) {
  std::vector<TileKey> keys;
  if (rect.empty()) return keys;
  const TileKey a = tile_key_of(rect.x0, rect.y0);
  const TileKey b = tile_key_of(rect.x1 - 1, rect.y1 - 1);
  keys.reserve(static_cast<size_t>((int64_t{b.tx} - a.tx + 1) * (int64_t{b.ty} - a.ty + 1)));
  for (int32_t tx = a.tx; tx <= b.tx; ++tx)
    for (int32_t ty = a.ty; ty <= b.ty; ++ty) keys.push_back({tx, ty});
  return keys;
}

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

raster::Surface shift_surface(const raster::Surface& surface, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return surface;
  raster::Surface out;
  out.format = surface.format;
  out.default_pixel = surface.default_pixel;
  // A move by whole tiles only re-keys the shared tiles.
  if (dx % raster::kTileSize == 0 && dy % raster::kTileSize == 0) {
    const int64_t tdx = dx / raster::kTileSize, tdy = dy / raster::kTileSize;
    for (const auto& [key, tile] : surface.tiles) {
      const int64_t tx = key.tx + tdx, ty = key.ty + tdy;
      const raster::TileKey limit = raster::tile_key_of(INT32_MAX, INT32_MAX);
      const raster::TileKey low = raster::tile_key_of(INT32_MIN, INT32_MIN);
      if (tx < low.tx || ty < low.ty || tx > limit.tx || ty > limit.ty) continue;
      out.tiles.emplace_hint(out.tiles.end(),
                             raster::TileKey{static_cast<int32_t>(tx), static_cast<int32_t>(ty)}, tile);
    }
    return out;
  }
  const geom::Rect content = raster::surface_content_bounds(surface);
  if (content.empty()) return out;
  const geom::Rect moved = geom::rect_translated(content, dx, dy);
  if (moved.empty()) return out;
  const std::vector<raster::TileKey> keys = tile_keys_of(moved);
  std::vector<raster::SharedTile> made(keys.size());
  tbb::parallel_for(size_t{0}, keys.size(), [&](size_t i) {
    const geom::Rect area = raster::tile_area(keys[i]);
    const geom::Rect src = geom::rect_translated(area, -int64_t{dx}, -int64_t{dy});
    if (src.width() != area.width() || src.height() != area.height()) return;
    if (!raster::has_tiles_in_rect(surface, src)) return;
    auto bytes = raster::read_region_raw(surface, src);
    if (!bytes) return;
    if (area.width() == raster::kTileSize && area.height() == raster::kTileSize) {
      made[i] = raster::SharedTile::from_bytes(*bytes);
      return;
    }
    // A tile at the edge of the 32-bit plane covers fewer pixels than it holds; the rest is default.
    const size_t bpp = raster::bytes_per_pixel(surface.format);
    const size_t row = static_cast<size_t>(area.width()) * bpp;
    made[i] = raster::SharedTile::uninitialised(raster::tile_byte_size(surface.format));
    std::span<uint8_t> tile = raster::unshare_tile(made[i]);
    for (size_t p = 0; p < tile.size(); p += bpp)
      std::memcpy(tile.data() + p, surface.default_pixel.data(), bpp);
    for (int64_t y = 0; y < area.height(); ++y)
      std::memcpy(tile.data() + static_cast<size_t>(y) * raster::kTileSize * bpp,
                  bytes->data() + static_cast<size_t>(y) * row, row);
  });
  for (size_t i = 0; i < keys.size(); ++i)
    if (made[i]) out.tiles.emplace_hint(out.tiles.end(), keys[i], std::move(made[i]));
  raster::drop_default_tiles(out);
  return out;
}

}  // namespace qv::raster
