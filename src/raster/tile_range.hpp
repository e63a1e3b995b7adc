// Private to the raster module: the tile range of a rectangle, walks over the stored tiles of a range
// that never enumerate absent keys of a huge range, and default-pixel fills.
#pragma once

#include <cstring>
#include <limits>

#include "raster/surface.hpp"

namespace qv::raster::detail {

// A fresh id from the counter tile ids come from, so tile ids and map versions never meet.
uint64_t next_unique_id();

// Inclusive tile columns and rows of a non-empty rectangle.
struct TileRange {
  int32_t tx0 = 0, ty0 = 0, tx1 = -1, ty1 = -1;

  static TileRange of(const geom::Rect& r) {
    if (r.empty()) return {};
    return {r.x0 >> kTileShift, r.y0 >> kTileShift, (r.x1 - 1) >> kTileShift, (r.y1 - 1) >> kTileShift};
  }
  bool empty() const { return tx1 < tx0 || ty1 < ty0; }
  uint64_t cols() const { return empty() ? 0 : static_cast<uint64_t>(int64_t{tx1} - tx0 + 1); }
  uint64_t rows() const { return empty() ? 0 : static_cast<uint64_t>(int64_t{ty1} - ty0 + 1); }
  uint64_t count() const { return cols() * rows(); }  // at most 2^48, no overflow
  bool contains(TileKey k) const { return k.tx >= tx0 && k.tx <= tx1 && k.ty >= ty0 && k.ty <= ty1; }
  // The i-th key in row order (ty outer, tx inner).
  TileKey key_at(uint64_t i) const {
    const uint64_t c = cols();
    return {static_cast<int32_t>(tx0 + static_cast<int64_t>(i % c)), static_cast<int32_t>(ty0 + static_cast<int64_t>(i / c))};
  }
  uint64_t index_of(TileKey k) const {
    return static_cast<uint64_t>(int64_t{k.ty} - ty0) * cols() + static_cast<uint64_t>(int64_t{k.tx} - tx0);
  }
};

// Calls fn(iterator) for every stored tile whose key lies in `range`, in map order, until fn returns
// false. Costs O(min(columns, stored tiles) x log(stored tiles)), never the number of keys in the range.
// fn may erase the entry it is given.
template <typename Map, typename Fn>
void for_each_stored_in_range(Map& tiles, const TileRange& range, Fn&& fn) {
  if (range.empty() || tiles.empty()) return;
  if (range.cols() <= tiles.size()) {
    for (int64_t tx = range.tx0; tx <= range.tx1; ++tx) {
      auto it = tiles.lower_bound(TileKey{static_cast<int32_t>(tx), range.ty0});
      while (it != tiles.end() && it->first.tx == tx && it->first.ty <= range.ty1) {
        auto next = std::next(it);
        if (!fn(it)) return;
        it = next;
      }
    }
  } else {
    auto it = tiles.lower_bound(TileKey{range.tx0, std::numeric_limits<int32_t>::min()});
    while (it != tiles.end() && it->first.tx <= range.tx1) {
      auto next = std::next(it);
      if (it->first.ty >= range.ty0 && it->first.ty <= range.ty1 && !fn(it)) return;
      it = next;
    }
  }
}

// Fills `count` pixels at `dst` with the `bpp`-byte pixel `px`, by doubling copies.
inline void fill_pixels(uint8_t* dst, const uint8_t* px, size_t bpp, size_t count) {
  if (count == 0) return;
  std::memcpy(dst, px, bpp);
  size_t done = bpp;
  const size_t total = bpp * count;
  while (done < total) {
    const size_t n = done < total - done ? done : total - done;
    std::memcpy(dst + done, dst, n);
    done += n;
  }
}

inline bool all_zero(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes)
    if (b) return false;
  return true;
}

// A new tile of the surface's format holding its default pixel everywhere.
inline SharedTile new_default_tile(const Surface& s) {
  const size_t size = tile_byte_size(s.format);
  if (all_zero(s.default_pixel)) return SharedTile::zeroed(size);
  SharedTile t = SharedTile::uninitialised(size);
  fill_pixels(unshare_tile(t).data(), s.default_pixel.data(), s.default_pixel.size(), kTilePixels);
  return t;
}

}  // namespace qv::raster::detail
