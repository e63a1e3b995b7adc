// Test support for the filter kernels: regions generated from a pattern defined over the whole plane,
// and a run of a kernel tile by tile the way the tile driver cuts a rectangle, so a test can compare
// one big tile with many small ones over the same input.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "algo/filter_kernels.hpp"

namespace qv::algo::testing {

// Sample of channel c at pixel (x, y) of the whole plane.
using Pattern = std::function<float(int32_t x, int32_t y, uint32_t c)>;
using Kernel = std::function<Samples(const SourceRegion&, const geom::Rect&)>;

inline SourceRegion region_of(const geom::Rect& rect, uint32_t channels, const Pattern& f) {
  SourceRegion r{{}, rect, channels};
  r.samples.reserve(rect.area() * channels);
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x)
      for (uint32_t c = 0; c < channels; ++c) r.samples.push_back(f(x, y, c));
  return r;
}

// A value in [0, 1) that looks random and depends only on its arguments.
inline float noise(int32_t x, int32_t y, uint32_t c, uint32_t seed = 0) {
  uint32_t v = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
               c * 0x9e3779b9u ^ seed * 0x85ebca6bu;
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  v ^= v >> 16;
  return static_cast<float>(v >> 8) * (1.0f / 16777216.0f);
}

// The samples of `area` computed in square tiles of `side` laid from its corner, assembled row-major.
// Each tile reads the pattern over the tile grown by `margin`, or over `whole` when that is not empty
// (the read a whole-image filter gets).
inline Samples run_in_tiles(const geom::Rect& area, int32_t side, int32_t margin, uint32_t channels,
                            const Pattern& f, const Kernel& kernel, const geom::Rect& whole = {}) {
  const int64_t w = area.width();
  Samples out(area.area() * channels, -1.0f);
  const SourceRegion shared = whole.empty() ? SourceRegion{} : region_of(whole, channels, f);
  for (int32_t y = area.y0; y < area.y1; y += side) {
    for (int32_t x = area.x0; x < area.x1; x += side) {
      const geom::Rect tile{x, y, std::min(x + side, area.x1), std::min(y + side, area.y1)};
      const SourceRegion in =
          whole.empty() ? region_of({tile.x0 - margin, tile.y0 - margin, tile.x1 + margin, tile.y1 + margin},
                                    channels, f)
                        : shared;
      const Samples part = kernel(in, tile);
      if (part.size() != tile.area() * channels) return {};
      const int64_t tw = tile.width();
      for (int64_t j = 0; j < tile.height(); ++j)
        for (int64_t i = 0; i < tw * channels; ++i)
          out[((tile.y0 - area.y0 + j) * w + (tile.x0 - area.x0)) * channels + i] =
              part[j * tw * channels + i];
    }
  }
  return out;
}

// Sample (x, y, c) of a kernel result covering `rect`.
inline float at(const Samples& s, const geom::Rect& rect, uint32_t channels, int32_t x, int32_t y,
                uint32_t c) {
  return s[((y - rect.y0) * rect.width() + (x - rect.x0)) * channels + c];
}

}  // namespace qv::algo::testing
