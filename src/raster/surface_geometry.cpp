// Surface geometry: tile keys of rectangles, and surfaces moved, turned or mirrored by whole pixels.
#include "raster/surface_geometry.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/numeric.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qv::raster {

std::optional<uint64_t> touched_tile_bytes(const PixelFormat& format, const geom::Rect& rect) {
  if (rect.empty()) return 0;
  const auto across = [](int32_t a0, int32_t a1) {
    return static_cast<uint64_t>(((int64_t{a1} - 1) >> kTileShift) - (int64_t{a0} >> kTileShift) + 1);
  };
  return base::checked_product(across(rect.x0, rect.x1), across(rect.y0, rect.y1),
                               uint64_t{tile_byte_size(format)});
}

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
void copy_run_fixed(const uint8_t* src, uint8_t* dst, int64_t count, int64_t dstep, bool stream) {
#ifdef __SSE2__
  if constexpr (N == 4) {
    if (dstep == -1) {
      // A mirrored row of 4-byte pixels, four at a time: one load, one reversing shuffle, one store.
      int64_t i = 0;
      if (stream && (reinterpret_cast<uintptr_t>(dst - 12) & 15) == 0) {
        for (; i + 4 <= count; i += 4) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
          _mm_stream_si128(reinterpret_cast<__m128i*>(dst - (i + 3) * 4), _mm_shuffle_epi32(v, 0x1B));
        }
      }
      for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst - (i + 3) * 4), _mm_shuffle_epi32(v, 0x1B));
      }
      for (; i < count; ++i) std::memcpy(dst - i * 4, src + i * 4, 4);
      return;
    }
  }
#endif
  (void)stream;
  for (int64_t i = 0; i < count; ++i) {
    std::memcpy(dst, src, N);
    src += N;
    dst += dstep * static_cast<int64_t>(N);
  }
}

// `stream` lets a run write around the cache (the caller fences before the bytes are shared).
void copy_run(const uint8_t* src, uint8_t* dst, int64_t count, int64_t dstep, size_t bpp, bool stream) {
  switch (bpp) {
    case 1:
      return copy_run_fixed<1>(src, dst, count, dstep, stream);
    case 2:
      return copy_run_fixed<2>(src, dst, count, dstep, stream);
    case 4:
      return copy_run_fixed<4>(src, dst, count, dstep, stream);
    case 8:
      return copy_run_fixed<8>(src, dst, count, dstep, stream);
    case 16:
      return copy_run_fixed<16>(src, dst, count, dstep, stream);
    default:
      for (int64_t i = 0; i < count; ++i) {
        std::memcpy(dst, src, bpp);
        src += bpp;
        dst += dstep * static_cast<int64_t>(bpp);
      }
  }
}

constexpr int64_t kQuarterRows = 8;
constexpr size_t kStreamBytes = size_t{64} << 20;
constexpr size_t kMaxBytesPerPixel = 32;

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

#ifdef __SSE2__
// One 16-byte aligned row written around the cache from an aligned buffer; `bytes` a multiple of 16.
void stream_row(uint8_t* dst, const uint8_t* src, size_t bytes) {
  for (size_t i = 0; i < bytes; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(src + i)));
}
#endif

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

std::vector<TilePartGroup> group_tile_parts(std::span<const Surface* const> surfaces,
                                            const geom::Rect& rect) {
  struct GroupKey {
    std::vector<uint64_t> tiles;
    geom::Rect part;
    bool operator==(const GroupKey&) const = default;
  };
  struct GroupHash {
    size_t operator()(const GroupKey& k) const {
      uint64_t h = 0x9E3779B97F4A7C15ull;
      for (const uint64_t t : k.tiles) h = (h ^ t) * 0xBF58476D1CE4E5B9ull;
      for (const int32_t v : {k.part.x0, k.part.y0, k.part.x1, k.part.y1})
        h = (h ^ static_cast<uint32_t>(v)) * 0x94D049BB133111EBull;
      return static_cast<size_t>(h ^ (h >> 31));
    }
  };
  std::vector<TilePartGroup> out;
  std::unordered_map<GroupKey, size_t, GroupHash> index;
  // The keys come in the maps' own order, so each map is walked once beside them instead of searched.
  std::vector<TileMap::const_iterator> at, end;
  for (const Surface* s : surfaces) {
    at.push_back(s->tiles.begin());
    end.push_back(s->tiles.end());
  }
  GroupKey key{std::vector<uint64_t>(surfaces.size()), {}};
  std::vector<const SharedTile*> stored(surfaces.size());
  size_t last = SIZE_MAX;
  GroupKey last_key;
  for (const TileKey k : tile_keys_of(rect)) {
    const geom::Rect area = tile_area(k);
    const geom::Rect in = geom::rect_intersect(area, rect);
    key.part = {in.x0 - area.x0, in.y0 - area.y0, in.x1 - area.x0, in.y1 - area.y0};
    for (size_t i = 0; i < surfaces.size(); ++i) {
      while (at[i] != end[i] && at[i]->first < k) ++at[i];
      stored[i] = at[i] != end[i] && at[i]->first == k ? &at[i]->second : nullptr;
      key.tiles[i] = stored[i] ? tile_id(*stored[i]) : 0;
    }
    // Neighbouring keys mostly repeat the group before them.
    if (last == SIZE_MAX || !(key == last_key)) {
      const auto [found, fresh] = index.try_emplace(key, out.size());
      if (fresh) {
        TilePartGroup g{std::vector<SharedTile>(surfaces.size()), key.part, {}};
        for (size_t i = 0; i < surfaces.size(); ++i)
          if (stored[i]) g.sources[i] = *stored[i];
        out.push_back(std::move(g));
      }
      last = found->second;
      last_key = key;
    }
    out[last].keys.push_back(k);
  }
  return out;
}

Surface group_tile_surface(const Surface& surface, const TilePartGroup& group, size_t index) {
  Surface one{surface.format, surface.default_pixel, {}};
  if (group.sources[index]) one.tiles.emplace(TileKey{0, 0}, group.sources[index]);
  return one;
}

uint64_t group_result_bytes(std::span<const TilePartGroup> groups, PixelFormat format) {
  uint64_t keys = 0;
  for (const TilePartGroup& g : groups) keys += g.keys.size();
  return tiles_and_keys_bytes(groups.size(), keys, format);
}

uint64_t tiles_and_keys_bytes(uint64_t tiles, uint64_t keys, PixelFormat format) {
  // A node of the tile map: its key, the shared pointer and the tree's links, as the allocator rounds it.
  constexpr uint64_t kMapNodeBytes = 64;
  const auto bytes = base::checked_add(base::checked_mul(tiles, tile_byte_size(format)).value_or(UINT64_MAX),
                                       base::checked_mul(keys, kMapNodeBytes).value_or(UINT64_MAX));
  return bytes.value_or(UINT64_MAX);
}

void store_group_result(Surface& surface, const TilePartGroup& group, const SharedTile& result) {
  for (const TileKey key : group.keys) {
    if (result)
      insert_tile(surface, key, result);
    else
      surface.tiles.erase(key);
  }
}

namespace {

// Tiles stored under several keys (the one solid tile an opaque fill shares), each with whether all its
// pixels hold one value: such a tile looks the same turned, so destination tiles made only of it share it.
std::unordered_map<const raster::Tile*, bool> shared_tiles(const raster::Surface& surface) {
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  std::unordered_map<const raster::Tile*, uint32_t> uses;
  for (const auto& [key, tile] : surface.tiles) ++uses[tile.get()];
  std::unordered_map<const raster::Tile*, bool> out;
  for (const auto& [tile, n] : uses)
    if (n > 1) out[tile] = all_pixels_equal(tile->bytes(), bpp);
  return out;
}

// How one destination tile of a turn is made: the source pixels `pre` it reads, in the source tiles
// from `sa` to `sb`; `fresh` when it needs a buffer of its own.
struct TurnPlan {
  Span64 dtile, pre;
  TileKey sa, sb;
  bool fresh = false;
};

// The plan of destination tile `key`; `share` is set instead when all it reads is one uniform shared tile.
TurnPlan plan_turned_tile(const raster::Surface& surface, const Orientation& o, const Span64& content,
                          const Span64& dest_content, TileKey key,
                          const std::unordered_map<const raster::Tile*, bool>& shared,
                          const raster::SharedTile** share) {
  TurnPlan p;
  p.dtile = tile_span(key);
  const Span64 dpart = intersect(p.dtile, dest_content);
  if (dpart.empty()) return p;
  p.pre = intersect(forward_span(dpart, inverse_of(o)), content);
  p.sa = raster::tile_key_of(static_cast<int32_t>(p.pre.x0), static_cast<int32_t>(p.pre.y0));
  p.sb = raster::tile_key_of(static_cast<int32_t>(p.pre.x1 - 1), static_cast<int32_t>(p.pre.y1 - 1));
  if ((p.pre.x1 - p.pre.x0) * (p.pre.y1 - p.pre.y0) == int64_t{raster::kTilePixels}) {
    if (const raster::SharedTile* same = single_uniform_source(surface, p.sa, p.sb, shared)) {
      *share = same;
      return p;
    }
  }
  p.fresh = true;
  return p;
}

// What a destination tile that reads only shared tiles (or none) is made of: where it reads them and
// where it writes, relative to its own tiles. Two such tiles with the same repeat hold the same pixels
// (the tiles along the edges of a solid canvas whose sides are not whole tiles). Tiles stored under one
// key only never repeat, so a plan reading one has none.
using TurnRepeat = std::tuple<std::array<int64_t, 8>, std::array<const raster::Tile*, 4>>;

std::optional<TurnRepeat> repeat_of(const raster::Surface& surface, const Orientation& o, const TurnPlan& p,
                                    const std::unordered_map<const raster::Tile*, bool>& shared) {
  if (int64_t{p.sb.tx} - p.sa.tx > 1 || int64_t{p.sb.ty} - p.sa.ty > 1) return std::nullopt;
  std::array<const raster::Tile*, 4> sources{};
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t tx = p.sa.tx + k % 2, ty = p.sa.ty + k / 2;
    if (tx > p.sb.tx || ty > p.sb.ty) continue;
    auto it = surface.tiles.find({tx, ty});
    if (it == surface.tiles.end()) continue;
    if (!shared.contains(it->second.get())) return std::nullopt;
    sources[static_cast<size_t>(k)] = it->second.get();
  }
  const int64_t sx = int64_t{p.sa.tx} * kTileSize, sy = int64_t{p.sa.ty} * kTileSize;
  const Span64 placed = forward_span(p.pre, o);
  return TurnRepeat{{p.pre.x0 - sx, p.pre.y0 - sy, p.pre.x1 - sx, p.pre.y1 - sy, placed.x0 - p.dtile.x0,
                     placed.y0 - p.dtile.y0, placed.x1 - p.dtile.x0, placed.y1 - p.dtile.y0},
                    sources};
}

}  // namespace

uint64_t transform_surface_bytes(const raster::Surface& surface, const Orientation& o) {
  if (o.kind > Orientation::Rotate90CounterClockwise) return 0;
  const geom::Rect cb = raster::surface_content_bounds(surface);
  if (cb.empty()) return 0;
  const Span64 content{cb.x0, cb.y0, cb.x1, cb.y1};
  const Span64 plane{kI32Min, kI32Min, kI32Max, kI32Max};
  const Span64 dest = intersect(forward_span(content, o), plane);
  if (dest.empty()) return 0;
  // The tile grid maps onto itself when the side the turn mirrors is a whole number of tiles; otherwise
  // each source tile lands on up to four destination tiles.
  const bool whole_w = o.width % kTileSize == 0, whole_h = o.height % kTileSize == 0;
  bool aligned = whole_w && whole_h;
  if (o.kind == Orientation::FlipHorizontal || o.kind == Orientation::Rotate90CounterClockwise)
    aligned = whole_w;
  if (o.kind == Orientation::FlipVertical || o.kind == Orientation::Rotate90Clockwise) aligned = whole_h;
  const uint64_t spread = aligned ? 1 : 4;
  // Tiles stored under one key are copied. A uniform shared tile is shared by the destination tiles that
  // read only it; with two or more of those a destination tile may read several, so then every stored
  // tile counts as copied. The destination tiles that read a shared tile of mixed pixels (an edge tile of
  // a solid background, stored along the whole edge) repeat one another and are built once per repeat,
  // as the turn builds them: counting each as copied made a canvas of the largest size need gigabytes
  // for a turn that builds a few hundred tiles.
  const std::unordered_map<const raster::Tile*, bool> shared = shared_tiles(surface);
  std::unordered_set<const raster::Tile*> solid;
  std::vector<TileKey> mixed, own;
  uint64_t stored = 0, copied = 0;
  for (const auto& [key, tile] : surface.tiles) {
    if (intersect(tile_span(key), content).empty()) continue;
    ++stored;
    auto it = shared.find(tile.get());
    if (it == shared.end()) {
      ++copied;
      own.push_back(key);
    } else if (!it->second)
      mixed.push_back(key);
    else
      solid.insert(tile.get());
  }
  if (solid.size() > 1) copied = stored;
  const auto tile_of = [](int64_t v) { return v >= 0 ? v / kTileSize : -((-v + kTileSize - 1) / kTileSize); };
  const auto tiles_across = [&](int64_t a, int64_t b) { return tile_of(b - 1) - tile_of(a) + 1; };
  const uint64_t cols = static_cast<uint64_t>(tiles_across(dest.x0, dest.x1));
  const uint64_t rows = static_cast<uint64_t>(tiles_across(dest.y0, dest.y1));
  const uint64_t keys = std::min(stored * spread, cols * rows);
  // Gaps between stored tiles mix the default pixel into their neighbours' destinations.
  const uint64_t gaps =
      static_cast<uint64_t>(tiles_across(content.x0, content.x1) * tiles_across(content.y0, content.y1)) -
      stored;
  // The destination tiles around the edge mix the content with the default: those reading a copied
  // tile or a gap are counted above; the others repeat, and each different repeat is built once.
  std::set<TurnRepeat> repeats;
  const TileKey a = raster::tile_key_of(static_cast<int32_t>(dest.x0), static_cast<int32_t>(dest.y0));
  const TileKey b = raster::tile_key_of(static_cast<int32_t>(dest.x1 - 1), static_cast<int32_t>(dest.y1 - 1));
  const auto edge_tile = [&](int32_t tx, int32_t ty) {
    const raster::SharedTile* share = nullptr;
    const TurnPlan p = plan_turned_tile(surface, o, content, dest, {tx, ty}, shared, &share);
    if (!p.fresh) return;
    if (auto r = repeat_of(surface, o, p, shared)) repeats.insert(*r);
  };
  for (int32_t tx = a.tx;; ++tx) {
    edge_tile(tx, a.ty);
    if (b.ty != a.ty) edge_tile(tx, b.ty);
    if (tx == b.tx) break;
  }
  for (int64_t ty = int64_t{a.ty} + 1; ty < b.ty; ++ty) {
    edge_tile(a.tx, static_cast<int32_t>(ty));
    if (b.tx != a.tx) edge_tile(b.tx, static_cast<int32_t>(ty));
  }
  if (solid.size() <= 1) {
    std::set<TileKey> reading_mixed;
    for (const TileKey key : mixed) {
      const Span64 dst = intersect(forward_span(intersect(tile_span(key), content), o), plane);
      if (dst.empty()) continue;
      const TileKey da = raster::tile_key_of(static_cast<int32_t>(dst.x0), static_cast<int32_t>(dst.y0));
      const TileKey db = raster::tile_key_of(static_cast<int32_t>(dst.x1 - 1), static_cast<int32_t>(dst.y1 - 1));
      for (int32_t ty = da.ty; ty <= db.ty; ++ty)
        for (int32_t tx = da.tx; tx <= db.tx; ++tx) reading_mixed.insert({tx, ty});
    }
    for (const TileKey key : reading_mixed) {
      const raster::SharedTile* share = nullptr;
      const TurnPlan p = plan_turned_tile(surface, o, content, dest, key, shared, &share);
      if (!p.fresh) continue;
      // One that also reads a tile of its own is counted with the copied tiles.
      if (auto r = repeat_of(surface, o, p, shared)) repeats.insert(*r);
    }
  }
  // The destination tiles that read a copied tile, counted once each: neighbouring copied tiles (a row
  // of edge tiles of their own, say) land on the same destination tiles, which the turn builds once,
  // so `spread` per copied tile counted them up to four times. Past a bound of copied tiles that no
  // machine holds turned anyway, the count is left at that bound rather than walked.
  constexpr uint64_t kCountedCopies = uint64_t{1} << 18;
  uint64_t from_copies = copied * spread;
  if (solid.size() <= 1 && copied <= kCountedCopies) {
    std::unordered_set<uint64_t> reached;
    reached.reserve(own.size() * 2);
    for (const TileKey key : own) {
      const Span64 dst = intersect(forward_span(intersect(tile_span(key), content), o), plane);
      if (dst.empty()) continue;
      const TileKey da = raster::tile_key_of(static_cast<int32_t>(dst.x0), static_cast<int32_t>(dst.y0));
      const TileKey db =
          raster::tile_key_of(static_cast<int32_t>(dst.x1 - 1), static_cast<int32_t>(dst.y1 - 1));
      for (int32_t ty = da.ty; ty <= db.ty; ++ty)
        for (int32_t tx = da.tx; tx <= db.tx; ++tx)
          reached.insert((uint64_t{static_cast<uint32_t>(tx)} << 32) | static_cast<uint32_t>(ty));
    }
    from_copies = reached.size();
  }
  const uint64_t fresh = std::min(keys, from_copies + gaps * spread + repeats.size());
  // Per destination key the turn keeps its plan, its key in two lists, the new tile's handle and the
  // result map's node.
  constexpr uint64_t kBookkeepingPerKey = 256;
  return fresh * raster::tile_byte_size(surface.format) + keys * kBookkeepingPerKey;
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

  const std::unordered_map<const raster::Tile*, bool> uniform = shared_tiles(surface);
  const size_t tile_bytes = raster::tile_byte_size(surface.format);
  const int64_t dstep = dest_step_per_source_x(o);
  const bool quarter =
      o.kind == Orientation::Rotate90Clockwise || o.kind == Orientation::Rotate90CounterClockwise;

  // First which destination tiles take a shared uniform tile and which need a buffer of their own, so
  // that the buffers come in one batch (fresh memory in a few large blocks, not a mapping per tile).
  std::vector<TurnPlan> plans(dest_keys.size());
  tbb::parallel_for(size_t{0}, dest_keys.size(), [&](size_t i) {
    const raster::SharedTile* share = nullptr;
    plans[i] = plan_turned_tile(surface, o, content, dest_content, dest_keys[i], uniform, &share);
    if (share) made[i] = *share;
  });
  // Destination tiles that repeat one another are built once and shared.
  std::vector<size_t> origin(plans.size(), SIZE_MAX);
  {
    std::map<TurnRepeat, size_t> first;
    for (size_t i = 0; i < plans.size(); ++i) {
      TurnPlan& p = plans[i];
      if (!p.fresh) continue;
      origin[i] = i;
      const std::optional<TurnRepeat> repeat = repeat_of(surface, o, p, uniform);
      if (!repeat) continue;
      auto [f, added] = first.try_emplace(*repeat, i);
      if (!added) {
        origin[i] = f->second;
        p.fresh = false;
      }
    }
  }
  std::vector<size_t> fresh;
  for (size_t i = 0; i < plans.size(); ++i)
    if (plans[i].fresh) fresh.push_back(i);
  std::vector<raster::SharedTile> buffers = raster::SharedTile::uninitialised_batch(tile_bytes, fresh.size());
  // A move much larger than the caches writes around them: the new bytes would only push the source
  // out, and writing whole lines directly saves reading each destination line first.
  const bool stream = fresh.size() * tile_bytes >= kStreamBytes;

  tbb::parallel_for(size_t{0}, fresh.size(), [&](size_t f) {
    const size_t i = fresh[f];
    const TurnPlan& p = plans[i];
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
                   dbytes.data() + didx * static_cast<int64_t>(bpp), block.x1 - block.x0, dstep, bpp, stream);
        }
        wrote = true;
      }
    }
#ifdef __SSE2__
    if (stream) _mm_sfence();  // the streamed bytes are in memory before the tile is handed on
#endif
    if (wrote) made[i] = std::move(tile);
  });
  for (size_t i = 0; i < dest_keys.size(); ++i)
    if (origin[i] != SIZE_MAX && origin[i] != i) made[i] = made[origin[i]];
  for (size_t i = 0; i < dest_keys.size(); ++i)
    if (made[i]) out.tiles.emplace_hint(out.tiles.end(), dest_keys[i], std::move(made[i]));
  return out;
}

namespace {

// The destination tiles of a move by (dx, dy) that is not a whole number of tiles: each is made of
// the parts of at most four source tiles. `share` is set where all four are one uniform tile, whose
// pixels the moved tile repeats; `build` lists the rest.
struct ShiftPlan {
  std::vector<TileKey> keys;
  std::vector<const SharedTile*> share;  // per key; null where the tile is built
  // Per key: the key whose built tile it repeats (itself when it is built). Two keys read the same
  // four source tiles at the same remainder, so their results are equal.
  std::vector<size_t> origin;
  size_t built = 0;
};

// The source key of the tile under destination key `k` moved back by (dx, dy) whole tiles plus a
// remainder in 0..255: the four sources are (sx, sy), (sx+1, sy), (sx, sy+1), (sx+1, sy+1).
std::pair<int64_t, int64_t> first_source(TileKey k, int32_t dx, int32_t dy) {
  return {(int64_t{k.tx} * kTileSize - dx) >> kTileShift, (int64_t{k.ty} * kTileSize - dy) >> kTileShift};
}

ShiftPlan plan_shift(const Surface& surface, int32_t dx, int32_t dy) {
  ShiftPlan p;
  const int64_t limit = kI32Max >> kTileShift, low = kI32Min >> kTileShift;
  p.keys.reserve(surface.tiles.size() * 4);
  for (const auto& [key, tile] : surface.tiles) {
    const Span64 area = tile_span(key);
    const int64_t x0 = (area.x0 + dx) >> kTileShift, y0 = (area.y0 + dy) >> kTileShift;
    const int64_t x1 = (area.x1 - 1 + dx) >> kTileShift, y1 = (area.y1 - 1 + dy) >> kTileShift;
    for (int64_t tx = x0; tx <= x1; ++tx)
      for (int64_t ty = y0; ty <= y1; ++ty)
        if (tx >= low && tx <= limit && ty >= low && ty <= limit)
          p.keys.push_back({static_cast<int32_t>(tx), static_cast<int32_t>(ty)});
  }
  std::sort(p.keys.begin(), p.keys.end());
  p.keys.erase(std::unique(p.keys.begin(), p.keys.end()), p.keys.end());
  p.share.assign(p.keys.size(), nullptr);

  p.origin.resize(p.keys.size());
  const size_t bpp = bytes_per_pixel(surface.format);
  std::unordered_map<const Tile*, bool> uniform;
  struct SourcesHash {
    size_t operator()(const std::array<const Tile*, 4>& a) const {
      size_t h = 0;
      for (const Tile* t : a) h = h * 1000003u ^ std::hash<const Tile*>()(t);
      return h;
    }
  };
  std::unordered_map<std::array<const Tile*, 4>, size_t, SourcesHash> first_with;
  const TileKey plane_low = tile_key_of(INT32_MIN, INT32_MIN), plane_high = tile_key_of(INT32_MAX, INT32_MAX);
  for (size_t i = 0; i < p.keys.size(); ++i) {
    p.origin[i] = i;
    const geom::Rect area = tile_area(p.keys[i]);
    const auto [sx, sy] = first_source(p.keys[i], dx, dy);
    // Tiles at the plane's edge, or reading past it, are built on their own.
    if (area.width() != kTileSize || area.height() != kTileSize || sx <= plane_low.tx || sy <= plane_low.ty ||
        sx + 1 >= plane_high.tx || sy + 1 >= plane_high.ty) {
      ++p.built;
      continue;
    }
    std::array<const Tile*, 4> sources{};
    for (int64_t k = 0; k < 4; ++k) {
      auto it = surface.tiles.find({static_cast<int32_t>(sx + k / 2), static_cast<int32_t>(sy + k % 2)});
      sources[static_cast<size_t>(k)] = it == surface.tiles.end() ? nullptr : it->second.get();
    }
    if (sources[0] && sources[0] == sources[1] && sources[0] == sources[2] && sources[0] == sources[3]) {
      auto [u, fresh] = uniform.try_emplace(sources[0], false);
      if (fresh)
        u->second =
            tile_is_uniform(surface.tiles.at({static_cast<int32_t>(sx), static_cast<int32_t>(sy)}), bpp);
      if (u->second) {
        p.share[i] = &surface.tiles.at({static_cast<int32_t>(sx), static_cast<int32_t>(sy)});
        continue;
      }
    }
    auto [f, fresh] = first_with.try_emplace(sources, i);
    p.origin[i] = f->second;
    if (fresh) ++p.built;
  }
  return p;
}

}  // namespace

uint64_t offset_surface_bytes(const Surface& surface, int32_t dx, int32_t dy) {
  if (dx % kTileSize == 0 && dy % kTileSize == 0) return 0;
  return static_cast<uint64_t>(plan_shift(surface, dx, dy).built) * tile_byte_size(surface.format);
}

raster::Surface offset_surface(const raster::Surface& surface, int32_t dx, int32_t dy) {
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
  const ShiftPlan p = plan_shift(surface, dx, dy);
  const size_t bpp = bytes_per_pixel(surface.format);
  const size_t row = static_cast<size_t>(kTileSize) * bpp;
  std::vector<SharedTile> made(p.keys.size());
  // Fresh tiles in one batch: one allocation per tile would contend on the address space's lock.
  {
    std::vector<SharedTile> batch = SharedTile::uninitialised_batch(tile_byte_size(surface.format), p.built);
    size_t next = 0;
    for (size_t i = 0; i < p.keys.size(); ++i)
      if (!p.share[i] && p.origin[i] == i) made[i] = std::move(batch[next++]);
  }
  // A move much larger than the caches writes its fully covered tiles around them (see
  // transform_surface): each row is put together in a small buffer and streamed out whole.
  const bool stream = p.built * tile_byte_size(surface.format) >= kStreamBytes;
  // Each destination tile is one pass of row copies from its (at most four) sources: the stored
  // bytes move unchanged, and what no source tile covers is the default pixel.
  // Tiles go in rows, left to right: a tile reads the edge of the source tile its left neighbour read
  // whole a moment before, still in the cache.
  std::vector<uint8_t> default_row(row);
  fill_with_pixel(default_row, surface.default_pixel);
  std::vector<size_t> order(p.keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return p.keys[a].ty < p.keys[b].ty; });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, order.size(), 16), [&](const auto& range) {
    alignas(64) std::array<uint8_t, kTileSize * kMaxBytesPerPixel> staging;
    bool streamed_any = false;
    for (size_t j = range.begin(); j != range.end(); ++j) {
      const size_t i = order[j];
      if (p.share[i]) {
        made[i] = *p.share[i];
        continue;
      }
      if (p.origin[i] != i) continue;
      const geom::Rect area = tile_area(p.keys[i]);
      uint8_t* dst = unshare_tile(made[i]).data();
      bool filled_default = false;
      auto fill_default = [&] {
        if (!filled_default) fill_with_pixel({dst, kTilePixels * bpp}, surface.default_pixel);
        filled_default = true;
      };
      if (area.width() != kTileSize || area.height() != kTileSize) fill_default();
      // The source pixels under the tile, clipped to the plane, and the tiles holding them.
      const Span64 src = intersect(
          {int64_t{area.x0} - dx, int64_t{area.y0} - dy, int64_t{area.x1} - dx, int64_t{area.y1} - dy},
          {kI32Min, kI32Min, kI32Max, kI32Max});
      if (src.empty()) {
        fill_default();
        continue;
      }
      std::vector<std::pair<const uint8_t*, Span64>> parts;
      int64_t covered = 0;
      for (int64_t tx = src.x0 >> kTileShift; tx <= (src.x1 - 1) >> kTileShift; ++tx)
        for (int64_t ty = src.y0 >> kTileShift; ty <= (src.y1 - 1) >> kTileShift; ++ty) {
          const TileKey k{static_cast<int32_t>(tx), static_cast<int32_t>(ty)};
          auto it = surface.tiles.find(k);
          if (it == surface.tiles.end()) continue;
          const Span64 part = intersect(src, tile_span(k));
          covered += (part.x1 - part.x0) * (part.y1 - part.y0);
          parts.emplace_back(it->second->data(), part);
        }
      const bool partial = covered != (src.x1 - src.x0) * (src.y1 - src.y0) ||
                           src.x1 - src.x0 != area.width() || src.y1 - src.y0 != area.height();
      if (partial) fill_default();
      // A fully covered row is whole once its pieces are in, so it can go out in one stream.
      bool streamed = false;
#ifdef __SSE2__
      streamed = stream && !partial && row <= staging.size() && (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
#endif
      streamed_any = streamed_any || streamed;
      // Row by row, each destination row's pieces left to right, so that every destination row is
      // written in one sweep while it is in the cache.
      for (int64_t y = src.y0; y < src.y1; ++y) {
        uint8_t* dst_row = dst + static_cast<size_t>(y + dy - area.y0) * row;
        uint8_t* to_row = streamed ? staging.data() : dst_row;
        for (const auto& [bytes, part] : parts) {
          if (y < part.y0 || y >= part.y1) continue;
          const uint8_t* from = bytes + static_cast<size_t>(y & (kTileSize - 1)) * row +
                                static_cast<size_t>(part.x0 & (kTileSize - 1)) * bpp;
          uint8_t* to = to_row + static_cast<size_t>(part.x0 + dx - area.x0) * bpp;
          std::memcpy(to, from, static_cast<size_t>(part.x1 - part.x0) * bpp);
        }
#ifdef __SSE2__
        if (streamed) stream_row(dst_row, staging.data(), row);
#endif
      }
      // A tile at the content's edge may have received nothing but default pixels: compared a whole
      // row at a time (one call per pixel made a strip of edge tiles cost as much as the copy).
      if (partial) {
        bool all_default = true;
        for (int32_t y = 0; y < kTileSize && all_default; ++y)
          all_default = std::memcmp(dst + static_cast<size_t>(y) * row, default_row.data(), row) == 0;
        if (all_default) made[i] = SharedTile();
      }
    }
#ifdef __SSE2__
    if (streamed_any) _mm_sfence();  // the streamed rows are in memory before the tiles are handed on
#endif
  });
  for (size_t i = 0; i < p.keys.size(); ++i) {
    const SharedTile& tile = made[p.origin[i]];
    if (tile) out.tiles.emplace_hint(out.tiles.end(), p.keys[i], tile);
  }
  return out;
}

}  // namespace qv::raster
