// The manifest form of a raster surface: its pixel format, its default pixel as hexadecimal text
// and one reference per stored 256 × 256 tile, named by the BLAKE3 hash of the tile's bytes. Pixels
// never pass through the manifest; the texts are examined only when the surface is built from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_codec.hpp"
#include "raster/pixel_format.hpp"

namespace qv::format {

struct TileRef {
  int32_t tx = 0;    // tile column: pixels 256·tx .. 256·tx + 255
  int32_t ty = 0;    // tile row
  std::string hash;  // 64 lower-case hex digits when written by us; checked only on loading
};

struct SurfaceM {
  raster::PixelFormat format;
  std::string default_pixel;  // key `default`: one pixel's bytes as hex, two digits per byte
  std::vector<TileRef> tiles;  // ascending (tx, ty) when written by us
};

QV_JSON_CODEC(TileRefCodec, TileRef);
QV_JSON_CODEC(SurfaceMCodec, SurfaceM);

}  // namespace qv::format
