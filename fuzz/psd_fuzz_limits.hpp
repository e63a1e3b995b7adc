// The sizes of PSD files the fuzz targets that import them go on with; the import and the open of
// documents share them.
#pragma once

#include <cstdint>

#include "io/psd/import.hpp"
#include "psd/records.hpp"
#include "raster/surface.hpp"

namespace qv::psd::fuzz {

// Rectangles the import decodes in full are kept small: past these sizes the import only runs the same
// band and tile loops more times, at up to a second a run under the sanitizers. 2^18 pixels still
// cross several of the import's 64-row and the export's 256-row bands and four 256 x 256 tiles; 16
// tiles still cross tile rows and columns. The tile count matters on its own because a surface holds
// whole tiles: a mask 5 pixels wide and 196612 tall is under a million pixels but fills 769 tiles.
// A rectangle within one row of tiles may span 132 of them: a 16-bit row of 32768 pixels or more can
// pass the 65535 bytes a PSD row count holds, which the save has to catch, and width is the only way
// there. Rectangles past the import's own limits are kept: they are refused before anything is made.
constexpr int64_t kFuzzPixels = int64_t(1) << 18;
constexpr int64_t kFuzzTiles = 16;
constexpr int64_t kFuzzRowTiles = 132;

inline bool within_fuzz_tiles(const qv::psd::PsdRect& r) {
  if (r.width() <= 0 || r.height() <= 0) return true;
  constexpr int shift = qv::raster::kTileShift;
  const int64_t across = ((int64_t(r.right) - 1) >> shift) - (int64_t(r.left) >> shift) + 1;
  const int64_t down = ((int64_t(r.bottom) - 1) >> shift) - (int64_t(r.top) >> shift) + 1;
  return down == 1 ? across <= kFuzzRowTiles : across * down <= kFuzzTiles;
}

inline bool within_fuzz_limits(const qv::psd::PsdFile& f) {
  auto fits = [&](const qv::psd::PsdRect& r) {
    const int64_t px = r.width() * r.height();
    if (px > int64_t(qv::io::kMaxImportPlanePixels) || r.width() > qv::psd::kMaxImageSide ||
        r.height() > qv::psd::kMaxImageSide)
      return true;
    return px <= kFuzzPixels && within_fuzz_tiles(r);
  };
  if (!fits({0, 0, int32_t(f.header.height), int32_t(f.header.width)})) return false;
  if (f.layer_info)
    for (const auto& layer : f.layer_info->layers)
      for (const auto& ch : layer.channels)
        if (!fits(qv::psd::channel_rect(layer, ch.id))) return false;
  return true;
}

}  // namespace qv::psd::fuzz
