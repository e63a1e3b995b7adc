// Coverage grown and shrunk by exact Euclidean distance, and coverage stored as grey surfaces.
#include "algo/coverage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qv::algo::coverage_test {
namespace {

TEST(ExpandMask, GrowsByExactDistanceAndContractIsItsMirror) {
  // One covered pixel in the middle of 9 x 9.
  std::vector<float> c(81, 0.0f);
  c[4 * 9 + 4] = 1.0f;
  const std::vector<float> grown = expand_mask(c, 9, 9, 2.0f);
  struct Case {
    int x, y;
    float value;  // clamp(2 + 1 - d, 0, 1)
  };
  const Case cases[] = {{4, 4, 1}, {6, 4, 1}, {6, 5, 3 - std::sqrt(5.0f)}, {6, 6, 3 - std::sqrt(8.0f)},
                        {7, 4, 0}, {4, 1, 0}, {5, 5, 1}};
  for (const Case& k : cases) EXPECT_NEAR(grown[size_t(k.y * 9 + k.x)], k.value, 1e-6f) << k.x << "," << k.y;
  // Contract: 1 - expand(1 - c). A full block shrinks from every side.
  std::vector<float> block(81, 1.0f);
  block[0] = 0.0f;
  const std::vector<float> shrunk = contract_mask(block, 9, 9, 1.0f);
  EXPECT_EQ(shrunk[0], 0.0f);
  EXPECT_EQ(shrunk[1], 0.0f);
  EXPECT_NEAR(shrunk[10], 1.0f - (2.0f - std::sqrt(2.0f)), 1e-6f);
  EXPECT_EQ(shrunk[80], 1.0f);
  // Nothing covered, or a radius that is not a number: no growth beyond what the formula gives.
  const std::vector<float> faint(81, 0.2f);
  EXPECT_EQ(expand_mask(faint, 9, 9, 3.0f), faint);
  EXPECT_EQ(expand_mask(c, 9, 9, std::nanf(""))[4 * 9 + 5], 0.0f);
}

TEST(ExpandMask, MatchesBruteForceOnAnIrregularShape) {
  const uint32_t w = 23, h = 17;
  std::vector<float> c(w * h, 0.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) c[y * w + x] = ((x * 7 + y * 3) % 11 == 0 && x > 4) ? 0.6f : 0.1f;
  const float r = 1.5f;
  const std::vector<float> got = expand_mask(c, w, h, r);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double best = 1e9;
      for (uint32_t v = 0; v < h; ++v)
        for (uint32_t u = 0; u < w; ++u)
          if (c[v * w + u] >= 0.5f) best = std::min(best, std::hypot(double(u) - x, double(v) - y));
      const float want = std::max(c[y * w + x], float(std::clamp(r + 1.0 - best, 0.0, 1.0)));
      ASSERT_NEAR(got[y * w + x], want, 1e-5f) << x << "," << y;
    }
}

TEST(ExpandMask, TheHalfCoverageThresholdAndRadiiThatGrowNothing) {
  constexpr uint32_t w = 21, h = 21;
  std::vector<float> one(w * h, 0.0f);
  one[10 * w + 10] = 0.5f;  // at the threshold: counts as covered
  const std::vector<float> grown = expand_mask(one, w, h, 2.0f);
  const struct {
    uint32_t x, y;
    float expected;
  } cases[] = {{10, 10, 1.0f}, {12, 10, 1.0f}, {13, 10, 0.0f}, {12, 12, float(3 - std::sqrt(8.0))},
               {11, 12, float(3 - std::sqrt(5.0))}, {0, 0, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(grown[c.y * w + c.x], c.expected, 1e-6) << c.x << "," << c.y;

  std::vector<float> below(w * h, 0.0f);
  below[10 * w + 10] = 0.49f;
  EXPECT_EQ(expand_mask(below, w, h, 2.0f), below) << "below the threshold nothing grows; old values stay";
  // A radius of 0 (or one that is not a number) grows nothing: only the covered pixel comes up to 1.
  std::vector<float> rounded = one;
  rounded[10 * w + 10] = 1.0f;
  EXPECT_EQ(expand_mask(one, w, h, 0.0f), rounded);
  EXPECT_EQ(expand_mask(one, w, h, std::nanf("")), rounded);
  EXPECT_EQ(expand_mask(one, w, h, -3.0f), rounded);
}

// Small radii go through tiles that see only the seeds within reach; the whole-plane transform is the
// reference, bit for bit. The plane spans several tiles each way (1024 x 64) with seeds sparse enough
// that many pixels sit near, at and past the reach, odd values (NaN, infinity, above 1) among them.
TEST(ExpandMask, TilesGiveTheWholeTransformsBits) {
  constexpr uint32_t w = 2100, h = 150;
  std::vector<float> c(size_t{w} * h);
  uint32_t seed = 7;
  for (float& v : c) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t k = seed >> 8;
    v = k % 1500 == 0 ? 0.5f + float(k % 7) * 0.1f : float(k % 97) / 200.0f;
  }
  for (uint32_t x = 900; x < 1200; ++x) c[70 * w + x] = 1.0f;  // a line across a tile seam
  c[3] = std::nanf("");
  c[w + 5] = std::numeric_limits<float>::infinity();
  c[2 * w + 9] = -1.0f;
  const auto bits_equal = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  for (const float r : {0.0f, 0.4f, 1.0f, 2.5f, 7.5f, 32.0f, 63.2f, 94.9f, 95.0f, 120.0f}) {
    EXPECT_TRUE(bits_equal(expand_mask(c, w, h, r), expand_mask_by_transform(c, w, h, r))) << "radius " << r;
  }
  // No seed at all, and a plane narrower than the reach.
  const std::vector<float> faint(size_t{w} * 3, 0.25f);
  EXPECT_TRUE(bits_equal(expand_mask(faint, w, 3, 10.0f), expand_mask_by_transform(faint, w, 3, 10.0f)));
  std::vector<float> narrow(5 * 300, 0.0f);
  narrow[150 * 5 + 2] = 1.0f;
  EXPECT_TRUE(bits_equal(expand_mask(narrow, 5, 300, 40.0f), expand_mask_by_transform(narrow, 5, 300, 40.0f)));
}

TEST(ExpandMask, ShrinkingMirrorsGrowingAndTheBufferEdgeIsNoBoundary) {
  constexpr uint32_t w = 12, h = 9;
  std::vector<float> full(w * h, 1.0f);
  EXPECT_EQ(contract_mask(full, w, h, 3.0f), full) << "the edge of the buffer does not eat into it";
  std::vector<float> hole = full;
  hole[4 * w + 6] = 0.0f;
  const std::vector<float> shrunk = contract_mask(hole, w, h, 1.0f);
  EXPECT_EQ(shrunk[4 * w + 7], 0.0f);
  EXPECT_NEAR(shrunk[5 * w + 7], float(std::sqrt(2.0) - 1), 1e-6);
  EXPECT_EQ(shrunk[4 * w + 9], 1.0f);
}

TEST(MaskSurfaces, CoverageAndBytesBecomeGreySurfacesWithoutDefaultTiles) {
  const geom::Rect r{254, 0, 258, 1};
  const raster::Surface s = coverage_to_mask_surface(std::vector<float>{0, 0, 1, 0.5f}, r);
  EXPECT_EQ(s.format, (raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false}));
  EXPECT_EQ(*raster::read_region_raw(s, r), (std::vector<uint8_t>{0, 0, 255, 128}));
  EXPECT_FALSE(s.tiles.contains({0, 0}));  // its part held only zeros
  const raster::Surface b = mask_to_selection_surface(RegionMask{r, {0, 0, 255, 128}});
  EXPECT_EQ(*raster::read_region_raw(b, r), (std::vector<uint8_t>{0, 0, 255, 128}));
  EXPECT_TRUE(mask_to_selection_surface(RegionMask{r, {1}}).tiles.empty());
  EXPECT_TRUE(coverage_to_mask_surface({}, {}).tiles.empty());
}

}  // namespace
}  // namespace qv::algo::coverage_test
