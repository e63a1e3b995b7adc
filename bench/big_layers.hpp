// Large layers for the whole-document benchmarks: every tile holds its own bytes (a pattern by tile
// position), so nothing is shared and each pass does its full work.
#pragma once

#include <tbb/parallel_for.h>

#include <string>
#include <vector>

#include "doc/layer.hpp"
#include "raster/surface.hpp"

namespace qv::bench {

inline doc::Layer full_layer(int32_t side, int index) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const int32_t tiles = side / raster::kTileSize;
  std::vector<raster::TileKey> keys;
  for (int32_t ty = 0; ty < tiles; ++ty)
    for (int32_t tx = 0; tx < tiles; ++tx) keys.push_back({tx, ty});
  std::vector<raster::SharedTile> made(keys.size());
  const size_t bytes = raster::tile_byte_size(s.format);
  tbb::parallel_for(size_t{0}, keys.size(), [&](size_t i) {
    made[i] = raster::SharedTile::uninitialised(bytes);
    std::span<uint8_t> b = raster::unshare_tile(made[i]);
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(k * 7 + i + static_cast<size_t>(index));
  });
  for (size_t i = 0; i < keys.size(); ++i) raster::insert_tile(s, keys[i], std::move(made[i]));
  return doc::new_layer("Layer " + std::to_string(index + 1), std::move(s));
}

}  // namespace qv::bench
