// Which stored tiles of a one-byte grey surface (a selection, mask or channel) hold one value throughout,
// so passes over a selection can treat a wholly selected or unselected tile as one case.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>

#include "raster/surface.hpp"

namespace qv::raster {

// Which stored tiles of an 8-bit grey surface (a selection, mask or channel) hold one value throughout. Tiles
// are often shared (a whole-canvas selection is one tile under every key), so each distinct tile is scanned
// once.
class UniformTiles {
 public:
  explicit UniformTiles(const Surface* s) : surface_(s) {
    if (!s || bytes_per_pixel(s->format) != 1) return;
    for (const auto& [key, tile] : s->tiles) {
      auto [it, fresh] = values_.try_emplace(tile.get(), std::nullopt);
      if (!fresh) continue;
      const std::span<const uint8_t> b = tile->bytes();
      if (std::all_of(b.begin(), b.end(), [&](uint8_t x) { return x == b[0]; })) it->second = decode_u8(b[0]);
    }
  }
  // The one value the surface holds over tile `key`; nothing when the tile's pixels differ.
  std::optional<float> at(TileKey key) const {
    if (!surface_) return 0.0f;
    auto t = surface_->tiles.find(key);
    if (t == surface_->tiles.end()) return decode_u8(surface_->default_pixel[0]);
    auto it = values_.find(t->second.get());
    return it == values_.end() ? std::nullopt : it->second;
  }

 private:
  const Surface* surface_;
  std::unordered_map<const Tile*, std::optional<float>> values_;
};

}  // namespace qv::raster
