// Large surfaces for the benchmarks: every tile holds its own bytes, so nothing is shared before the
// work under measurement.
#pragma once

#include <tbb/parallel_for.h>

#include <vector>

#include "raster/surface.hpp"

namespace qv::bench {

// A side x side RGB surface with alpha of `sample` type, opaque, its colour bytes varying by position and
// `seed`.
inline raster::Surface full_rgba_surface(int32_t side, raster::SampleType sample, int seed = 0) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, sample, true});
  const int32_t tiles = side / raster::kTileSize;
  std::vector<raster::TileKey> keys;
  for (int32_t tx = 0; tx < tiles; ++tx)
    for (int32_t ty = 0; ty < tiles; ++ty) keys.push_back({tx, ty});
  std::vector<raster::SharedTile> made(keys.size());
  const size_t bytes = raster::tile_byte_size(s.format);
  const size_t bpp = raster::bytes_per_pixel(s.format), bps = raster::bytes_per_sample(sample);
  tbb::parallel_for(size_t{0}, keys.size(), [&](size_t i) {
    made[i] = raster::SharedTile::uninitialised(bytes);
    std::span<uint8_t> b = raster::unshare_tile(made[i]);
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(k % bpp >= bpp - bps ? 255 : k * 7 + i + seed);
  });
  for (size_t i = 0; i < keys.size(); ++i) raster::insert_tile(s, keys[i], std::move(made[i]));
  return s;
}

// A side x side RGBA8 surface, opaque, its colour bytes varying by position and `seed`.
inline raster::Surface full_rgba8_surface(int32_t side, int seed = 0) {
  return full_rgba_surface(side, raster::SampleType::U8, seed);
}

}  // namespace qv::bench
