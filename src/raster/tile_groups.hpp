// Tile passes that compute each distinct input once. A pass over a whole canvas often meets the same
// source tiles again and again (a new document's background is one tile under a million keys); when a
// tile's result depends only on what its signature lists (the ids of the tiles it reads, the part of
// the tile it covers, uniform coverage values), keys with equal signatures share one result tile.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "raster/surface.hpp"

namespace qv::raster {

// Keys grouped by signature, in the order the keys were given. Keys whose signature function declined
// them are left out.
struct TileGroups {
  std::vector<TileKey> keys;    // the keys that take part
  std::vector<uint32_t> group;  // per key: its group
  std::vector<size_t> first;    // per group: index into `keys` of its first key

  size_t size() const { return first.size(); }
};

// Appends to `out` what the result at `key` depends on and returns true, or returns false when the
// pass leaves `key` alone. A pass whose result depends on the position appends the key itself.
using TileSignature = std::function<bool(TileKey key, std::vector<uint64_t>& out)>;

TileGroups group_tiles(std::span<const TileKey> keys, const TileSignature& signature);

// Signature words for a part of a tile (relative to the tile's corner) and for a key.
uint64_t part_word(TileKey key, const geom::Rect& part);
uint64_t key_word(TileKey key);

// Runs `make` on the first key of every group, in parallel on the pool, and stores each result under
// every key of its group (a null result removes the keys' tiles).
void store_grouped_tiles(Surface& surface, const TileGroups& groups,
                         const std::function<SharedTile(TileKey key)>& make);

}  // namespace qv::raster
