#include "algo/photo_util.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::algo::photo_util_test {
namespace {

TEST(MosaicTileDistance, StaysWithinHalfAPitchAndRepeatsForTheSameInputs) {
  for (const float a : {2.0f, 12.0f, 100.0f})
    for (float y = -40.5f; y < 40; y += 3.25f)
      for (float x = -40.5f; x < 40; x += 1.75f) {
        const float d = mosaic_tile_distance(a, x, y);
        ASSERT_GE(d, 0.0f);
        ASSERT_LE(d, a / 2);
        ASSERT_EQ(d, mosaic_tile_distance(a, x, y));
      }
}

TEST(MosaicTileDistance, GrowsByAboutAPixelAcrossALine) {
  // Along a row, somewhere the distance reaches a line and grows again by about one per pixel.
  const float a = 40;
  int near_line = 0;
  for (float x = 0.5f; x < 400; x += 1) {
    const float d0 = mosaic_tile_distance(a, x, 20.5f), d1 = mosaic_tile_distance(a, x + 1, 20.5f);
    if (d0 < 3 && d1 < 4) {
      EXPECT_LT(std::fabs(d1 - d0), 1.6f);
      ++near_line;
    }
  }
  EXPECT_GT(near_line, 0);
}

}  // namespace
}  // namespace qv::algo::photo_util_test
