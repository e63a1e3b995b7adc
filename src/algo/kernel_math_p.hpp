// Small arithmetic the tonal, rank, stylize and distort kernels share: tile sizes, rounding of radii
// and the index of a pixel inside a region.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "algo/filter_region.hpp"
#include "base/numeric.hpp"

namespace qv::algo::detail {

// Samples a kernel returns for `tile`: width x height x channels, 0 for an empty tile.
inline size_t tile_sample_count(const geom::Rect& tile, uint32_t channels) {
  return static_cast<size_t>(tile.area()) * channels;
}

// v rounded (halves away from zero) or floored and saturated to i32; NaN gives 0.
inline int32_t round_to_i32(double v) {
  return base::saturate_cast<int32_t>(std::round(v));
}
inline int32_t floor_to_i32(double v) {
  return base::saturate_cast<int32_t>(std::floor(v));
}

// The non-negative remainder of a by m (m > 0), in 64 bits so far positions cannot overflow.
inline int64_t floor_mod(int64_t a, int64_t m) {
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Floor division for a positive divisor.
inline int64_t floor_div(int64_t a, int64_t m) {
  const int64_t q = a / m;
  return (a % m != 0 && a < 0) ? q - 1 : q;
}

// Whether the region's samples cover its rectangle; kernels read nothing from a region that does not.
inline bool readable(const SourceRegion& region) {
  return region.channels > 0 && region.samples.size() == region.rect.area() * region.channels;
}

// `r` grown by gx columns and gy rows on each side.
inline geom::Rect grown(const geom::Rect& r, int32_t gx, int32_t gy) {
  return {r.x0 - gx, r.y0 - gy, r.x1 + gx, r.y1 + gy};
}

// Modes whose display RGB is their stored colour channels, so a grey can be written straight back.
inline bool rgb_family(raster::ColorMode mode) {
  return mode == raster::ColorMode::Rgb || mode == raster::ColorMode::Indexed ||
         mode == raster::ColorMode::Multichannel;
}

// Offset of pixel (x, y) in `region`'s samples, or -1 when the pixel lies outside it.
inline int64_t region_index(const SourceRegion& region, int64_t x, int64_t y) {
  const geom::Rect& r = region.rect;
  if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return -1;
  return ((y - r.y0) * r.width() + (x - r.x0)) * static_cast<int64_t>(region.channels);
}

// Multipliers that spread integer coordinates (x, y) and seeds in the hashed patterns of the kernels.
inline constexpr uint32_t kSpreadX = 0x8da6b343u;
inline constexpr uint32_t kSpreadY = 0xd8163841u;
inline constexpr uint32_t kSpreadSeed = 0x9e3779b9u;

// Widest pixel a kernel handles on its stack: more than any mode needs (CMYK with alpha is five).
inline constexpr size_t kMaxPixelChannels = 8;

// All channels of the region's pixel (x, y), zeros outside it or past kMaxPixelChannels.
inline std::array<float, kMaxPixelChannels> pixel_samples(const SourceRegion& in, int64_t x, int64_t y) {
  std::array<float, kMaxPixelChannels> p{};
  const int64_t at = region_index(in, x, y);
  if (at >= 0)
    for (size_t c = 0; c < in.channels && c < kMaxPixelChannels; ++c) p[c] = in.samples[static_cast<size_t>(at) + c];
  return p;
}

}  // namespace qv::algo::detail
