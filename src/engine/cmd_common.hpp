// Small pieces the command groups of the core table share: the edit result of a commit, the canvas
// rectangle, the walk over a rectangle in bands one tile row high, and the uniform tiles of a grey
// surface.
#pragma once

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/commit.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {

inline EditResult edit_result(std::string label, std::optional<doc::LayerId> active = std::nullopt,
                              nlohmann::json value = nullptr) {
  EditResult r;
  r.label = std::move(label);
  r.active_layer = active;
  r.value = std::move(value);
  return r;
}

// (0, 0)-(width, height), the sides saturated to the 32-bit range.
inline geom::Rect canvas_rect(const doc::Document& d) {
  return {0, 0, static_cast<int32_t>(std::min<uint32_t>(d.width, INT32_MAX)),
          static_cast<int32_t>(std::min<uint32_t>(d.height, INT32_MAX))};
}

// Calls fn(band) for each band of `rect` that stays inside one tile row, top to bottom, so work on a
// large rectangle needs buffers of one strip only.
template <typename Fn>
void for_each_tile_row_band(const geom::Rect& rect, Fn&& fn) {
  if (rect.empty()) return;
  for (int64_t y = rect.y0; y < rect.y1;) {
    const int64_t next = std::min<int64_t>(rect.y1, ((y >> raster::kTileShift) + 1) << raster::kTileShift);
    fn(geom::Rect{rect.x0, static_cast<int32_t>(y), rect.x1, static_cast<int32_t>(next)});
    y = next;
  }
}

// The keys of the tiles `rect` touches, in the order a tile map holds them (column by column, each
// column top to bottom), so they go into a map with hints at its end. Empty for an empty rectangle.
inline std::vector<raster::TileKey> tile_keys_of(const geom::Rect& rect) {
  std::vector<raster::TileKey> keys;
  if (rect.empty()) return keys;
  const raster::TileKey a = raster::tile_key_of(rect.x0, rect.y0);
  const raster::TileKey b = raster::tile_key_of(rect.x1 - 1, rect.y1 - 1);
  keys.reserve(static_cast<size_t>((int64_t{b.tx} - a.tx + 1) * (int64_t{b.ty} - a.ty + 1)));
  for (int32_t tx = a.tx; tx <= b.tx; ++tx)
    for (int32_t ty = a.ty; ty <= b.ty; ++ty) keys.push_back({tx, ty});
  return keys;
}

// Which stored tiles of an 8-bit grey surface (a selection, mask or channel) hold one value throughout. Tiles
// are often shared (a whole-canvas selection is one tile under every key), so each distinct tile is scanned
// once.
class UniformTiles {
 public:
  explicit UniformTiles(const raster::Surface* s) : surface_(s) {
    if (!s || raster::bytes_per_pixel(s->format) != 1) return;
    for (const auto& [key, tile] : s->tiles) {
      auto [it, fresh] = values_.try_emplace(tile.get(), std::nullopt);
      if (!fresh) continue;
      const std::span<const uint8_t> b = tile->bytes();
      if (std::all_of(b.begin(), b.end(), [&](uint8_t x) { return x == b[0]; }))
        it->second = raster::decode_u8(b[0]);
    }
  }
  // The one value the surface holds over tile `key`; nothing when the tile's pixels differ.
  std::optional<float> at(raster::TileKey key) const {
    if (!surface_) return 0.0f;
    auto t = surface_->tiles.find(key);
    if (t == surface_->tiles.end()) return raster::decode_u8(surface_->default_pixel[0]);
    auto it = values_.find(t->second.get());
    return it == values_.end() ? std::nullopt : it->second;
  }

 private:
  const raster::Surface* surface_;
  std::unordered_map<const raster::Tile*, std::optional<float>> values_;
};

}  // namespace qv::engine
