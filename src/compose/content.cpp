// Content bounds with a per-tile cache, and surface fingerprints.
#include "compose/content.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/hash.hpp"
#include "base/numeric.hpp"

namespace qv::compose {

namespace {

struct BoundsEntry {
  std::vector<uint8_t> reference;
  bool empty = true;
  std::array<uint16_t, 4> bounds{};
};

struct BoundsCache {
  std::mutex mutex;
  std::unordered_map<uint64_t, BoundsEntry> entries;
};

BoundsCache& bounds_cache() {
  static BoundsCache* cache = new BoundsCache;  // lives to the end of the process
  return *cache;
}

constexpr size_t kSweepThreshold = 65536;

BoundsEntry scan_tile(const raster::Tile& tile, std::span<const uint8_t> ref) {
  BoundsEntry e;
  e.reference.assign(ref.begin(), ref.end());
  const size_t b = ref.size();
  const uint8_t* data = tile.data();
  int32_t x0 = raster::kTileSize, x1 = 0, y0 = raster::kTileSize, y1 = 0;
  for (int32_t y = 0; y < raster::kTileSize; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * raster::kTileSize * b;
    int32_t first = -1;
    for (int32_t x = 0; x < raster::kTileSize; ++x) {
      if (std::memcmp(row + x * b, ref.data(), b) != 0) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    int32_t last = first;
    for (int32_t x = raster::kTileSize - 1; x > first; --x) {
      if (std::memcmp(row + x * b, ref.data(), b) != 0) {
        last = x;
        break;
      }
    }
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (x1 > x0 && y1 > y0) {
    e.empty = false;
    e.bounds = {static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), static_cast<uint16_t>(x1),
                static_cast<uint16_t>(y1)};
  }
  return e;
}

// The tile's content rectangle on the plane from the cache (scanned now when missing); none when it
// holds only the reference pixel. The cache's lock is held by the caller.
std::optional<geom::Rect> cached_tile_rect(BoundsCache& cache, raster::TileKey key, const raster::Tile& tile,
                                           std::span<const uint8_t> ref) {
  auto it = cache.entries.find(tile.id());
  if (it == cache.entries.end() || !std::ranges::equal(it->second.reference, ref))
    it = cache.entries.insert_or_assign(tile.id(), scan_tile(tile, ref)).first;
  const BoundsEntry& e = it->second;
  if (e.empty) return std::nullopt;
  const int64_t ox = int64_t{key.tx} * raster::kTileSize;
  const int64_t oy = int64_t{key.ty} * raster::kTileSize;
  using base::saturate_i32;
  return geom::Rect{saturate_i32(ox + e.bounds[0]), saturate_i32(oy + e.bounds[1]),
                    saturate_i32(ox + e.bounds[2]), saturate_i32(oy + e.bounds[3])};
}

// Surfaces of this many tiles or fewer are all border: every tile is looked at, in map order.
constexpr size_t kAllBorder = 4;

}  // namespace

geom::Rect nonzero_bounds(const raster::Surface& surface) {
  if (surface.tiles.empty()) return {};
  // The default pixel re-encoded from its values, on the stack: a document's worth of small layers
  // asks this in one go, and two heap blocks per call would cost more than the cached answers.
  const size_t spp = raster::samples_per_pixel(surface.format);
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  std::array<float, 16> value_buf{};
  std::array<uint8_t, 64> ref_buf{};
  std::vector<float> value_heap;
  std::vector<uint8_t> ref_heap;
  std::span<float> values{value_buf.data(), spp};
  std::span<uint8_t> ref{ref_buf.data(), bpp};
  if (spp > value_buf.size() || bpp > ref_buf.size()) {
    value_heap.resize(spp);
    ref_heap.resize(bpp);
    values = value_heap;
    ref = ref_heap;
  }
  for (size_t i = 0; i < spp; ++i)
    values[i] = raster::decode_sample(surface.default_pixel, surface.format.sample, i);
  raster::encode_samples(surface.format, values, ref);

  BoundsCache& cache = bounds_cache();
  std::lock_guard lock(cache.mutex);
  // Ids are never reused, so entries of freed tiles are only dead weight: drop them all at once when
  // the map grows large and let live tiles be scanned again.
  if (cache.entries.size() > kSweepThreshold) cache.entries.clear();

  geom::Rect result;
  bool have = false;
  auto unite = [&](const geom::Rect& r) {
    result = have ? geom::rect_union(result, r) : r;
    have = true;
  };
  if (surface.tiles.size() <= kAllBorder) {
    for (const auto& [key, tile] : surface.tiles)
      if (tile)
        if (const std::optional<geom::Rect> r = cached_tile_rect(cache, key, *tile, ref)) unite(*r);
    return result;
  }

  // The stored tiles in map order: column by column, each column top to bottom.
  struct Stored {
    raster::TileKey key;
    const raster::Tile* tile;
    std::optional<geom::Rect> rect;  // once looked at: none for a tile holding only the default pixel
    bool looked = false;
  };
  std::vector<Stored> stored;
  stored.reserve(surface.tiles.size());
  for (const auto& [key, tile] : surface.tiles)
    if (tile) stored.push_back({key, tile.get(), std::nullopt, false});
  auto rect_of = [&](Stored& s) -> const std::optional<geom::Rect>& {
    if (!s.looked) s.rect = cached_tile_rect(cache, s.key, *s.tile, ref);
    s.looked = true;
    return s.rect;
  };

  // A tile's bounds lie inside its own column and row, so the leftmost column holding content decides
  // the left edge and no tile right of it can move that edge; likewise for the other three sides.
  // Only the outermost columns and rows with content are scanned, not the tiles inside them, which a
  // layer that was just turned or mirrored (all new tiles) would otherwise pay for in full.
  // Unites the content of the tiles stored[order[i]] for i in [from, to); whether any had some.
  auto take = [&](const std::vector<size_t>& order, size_t from, size_t to) {
    bool any = false;
    for (size_t i = from; i < to; ++i) {
      const std::optional<geom::Rect>& r = rect_of(stored[order[i]]);
      if (!r || r->empty()) continue;
      unite(*r);
      any = true;
    }
    return any;
  };
  // Walks the groups of equal `line` (a column or row number) from the first or the last until one has
  // content.
  auto outermost = [&](const std::vector<size_t>& order, auto line, bool from_end) {
    const size_t n = order.size();
    size_t a = 0;
    while (a < n) {
      size_t b = a + 1;
      const auto lead = line(stored[order[from_end ? n - 1 - a : a]]);
      while (b < n && line(stored[order[from_end ? n - 1 - b : b]]) == lead) ++b;
      if (from_end ? take(order, n - b, n - a) : take(order, a, b)) return;
      a = b;
    }
  };
  std::vector<size_t> by_column(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) by_column[i] = i;
  auto column = [](const Stored& s) { return s.key.tx; };
  auto row = [](const Stored& s) { return s.key.ty; };
  outermost(by_column, column, false);
  if (!have) {
    // Every tile was looked at and none gave a rectangle with area (content only where a tile meets
    // the far edge of the plane, whose rectangle saturates flat): the plain union over all of them.
    for (Stored& s : stored)
      if (const std::optional<geom::Rect>& r = rect_of(s)) unite(*r);
    return result;
  }
  outermost(by_column, column, true);
  std::vector<size_t> by_row = by_column;
  std::stable_sort(by_row.begin(), by_row.end(),
                   [&](size_t a, size_t b) { return stored[a].key.ty < stored[b].key.ty; });
  outermost(by_row, row, false);
  outermost(by_row, row, true);
  return result;
}

void nonzero_bounds_cache_clear() {
  BoundsCache& cache = bounds_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

size_t nonzero_bounds_cache_size() {
  BoundsCache& cache = bounds_cache();
  std::lock_guard lock(cache.mutex);
  return cache.entries.size();
}

uint64_t surface_fingerprint(const raster::Surface& surface) {
  base::SipHasher13 h;
  const uint8_t head[3] = {static_cast<uint8_t>(surface.format.mode), static_cast<uint8_t>(surface.format.sample),
                           static_cast<uint8_t>(surface.format.alpha ? 1 : 0)};
  h.write(head, sizeof head);
  for (float v : raster::default_pixel_values(surface)) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    h.write_u64(bits);
  }
  uint64_t sum = surface.tiles.size();
  for (const auto& [key, tile] : surface.tiles) {
    const uint64_t pos = (uint64_t{static_cast<uint32_t>(key.tx)} << 40) ^ (uint64_t{static_cast<uint32_t>(key.ty)} << 8);
    const uint64_t d = (raster::tile_id(tile) ^ pos) * 0x9E3779B97F4A7C15ull;
    sum += d ^ (d >> 29);
  }
  h.write_u64(sum);
  return h.finish();
}

}  // namespace qv::compose
