// Fixtures of the blur, sharpen and noise kernel tests: noise rasters (optionally with transparent
// holes) and the check that a kernel gives every pixel the same value whatever tile it falls in.
#pragma once

#include <gtest/gtest.h>

#include "algo/kernel_tiles_fixture.hpp"

namespace qv::algo::testing {

// Noise in every channel; with `alpha` the last channel is 0 on every fifth pixel of a diagonal
// lattice, so alpha rules are exercised.
inline Pattern noise_pattern(uint32_t channels, uint32_t seed, bool alpha) {
  return [=](int32_t x, int32_t y, uint32_t c) {
    if (alpha && c + 1 == channels && ((x + 2 * y) % 5 + 5) % 5 == 0) return 0.0f;
    return noise(x, y, c, seed);
  };
}

inline SourceRegion random_region(geom::Rect rect, uint32_t channels, uint32_t seed, bool alpha = false) {
  return region_of(rect, channels, noise_pattern(channels, seed, alpha));
}

inline geom::Rect grown(const geom::Rect& r, int32_t m) {
  return {r.x0 - m, r.y0 - m, r.x1 + m, r.y1 + m};
}

// `kernel` over `area` as one tile and in tiles of 9 (each read with `margin`, or all reading `whole`):
// every sample equal, exactly when `tolerance` is 0.
inline void expect_tiling_invariant(const geom::Rect& area, uint32_t channels, const Pattern& f,
                                    int32_t margin, const Kernel& kernel, float tolerance = 0.0f,
                                    const geom::Rect& whole = {}) {
  const int32_t side = static_cast<int32_t>(std::max(area.width(), area.height()));
  const Samples one = run_in_tiles(area, side, margin, channels, f, kernel, whole);
  const Samples many = run_in_tiles(area, 9, margin, channels, f, kernel, whole);
  ASSERT_EQ(one.size(), area.area() * channels);
  ASSERT_EQ(many.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) {
    if (tolerance == 0.0f)
      ASSERT_EQ(one[i], many[i]) << "sample " << i;
    else
      ASSERT_NEAR(one[i], many[i], tolerance) << "sample " << i;
  }
}

}  // namespace qv::algo::testing
