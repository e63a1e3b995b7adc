// Grouping tile keys by what their results depend on, and storing one result per group.
#include "raster/tile_groups.hpp"

#include <tbb/parallel_for.h>

#include <unordered_map>


namespace qv::raster {

namespace {

// A hash collision only costs time: the map still compares whole word lists, so different
// signatures never share a group.
struct WordsHash {
  size_t operator()(const std::vector<uint64_t>& words) const {
    uint64_t h = 0xcbf29ce484222325u;
    for (uint64_t w : words) h = (h ^ w) * 0x100000001b3u ^ (h >> 29);
    return static_cast<size_t>(h);
  }
};

}  // namespace

uint64_t part_word(TileKey key, const geom::Rect& part) {
  const geom::Rect t = tile_area(key);
  // Offsets from the tile's corner let equal parts of different tiles give equal words. Each takes
  // 16 bits, so a part reaching outside its tile wraps: -1 becomes 0xffff.
  auto u = [](int64_t v) { return static_cast<uint64_t>(v) & 0xffff; };
  return u(part.x0 - t.x0) | u(part.y0 - t.y0) << 16 | u(part.x1 - t.x0) << 32 | u(part.y1 - t.y0) << 48;
}

uint64_t key_word(TileKey key) {
  // Going through uint32_t keeps a negative ty from sign-extending over tx: {1, -1} gives
  // 0x00000001ffffffff.
  return static_cast<uint64_t>(static_cast<uint32_t>(key.tx)) << 32 | static_cast<uint32_t>(key.ty);
}

TileGroups group_tiles(std::span<const TileKey> keys, const TileSignature& signature) {
  TileGroups out;
  out.keys.reserve(keys.size());
  out.group.reserve(keys.size());
  std::unordered_map<std::vector<uint64_t>, uint32_t, WordsHash> seen;
  std::vector<uint64_t> words;
  for (const TileKey key : keys) {
    words.clear();
    if (!signature(key, words)) continue;
    auto it = seen.find(words);
    if (it == seen.end()) {
      it = seen.emplace(words, static_cast<uint32_t>(out.first.size())).first;
      // Runs before the key is pushed, so the size is that key's index. Signatures s, declined, s
      // give two keys, group {0, 0} and first {0}.
      out.first.push_back(out.keys.size());
    }
    out.keys.push_back(key);
    out.group.push_back(it->second);
  }
  return out;
}

void store_grouped_tiles(Surface& surface, const TileGroups& groups,
                         const std::function<SharedTile(TileKey key)>& make) {
  std::vector<SharedTile> made(groups.size());
  // `make` runs concurrently, each call filling its own slot; the surface changes only afterwards,
  // on the calling thread.
  tbb::parallel_for(size_t{0}, groups.size(), [&](size_t g) { made[g] = make(groups.keys[groups.first[g]]); });
  for (size_t k = 0; k < groups.keys.size(); ++k) {
    const SharedTile& tile = made[groups.group[k]];
    if (tile)
      insert_tile(surface, groups.keys[k], tile);
    else
      surface.tiles.erase(groups.keys[k]);
  }
}

}  // namespace qv::raster
