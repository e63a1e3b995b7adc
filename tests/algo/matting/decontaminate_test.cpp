// Colour decontamination: the strength rule by coverage and amount, the near and far windows, the
// alpha weighting of the fully covered pixels, and the values that must stay as stored.
#include "algo/matting/decontaminate.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace qv::algo::decontaminate_test {
namespace {

constexpr raster::PixelFormat kRgbaF32{raster::ColorMode::Rgb, raster::SampleType::F32, true};

using Px = std::array<float, 4>;

Px at(const raster::Surface& s, int32_t x, int32_t y) {
  Px v{};
  raster::sample_pixel(s, x, y, v);
  return v;
}

// A 40 x 1 row: `fill` pixels from x = 0 with the mask's bytes from `bytes` (0 beyond).
struct Row {
  raster::Surface surface = raster::new_surface(kRgbaF32);
  RegionMask mask{{0, 0, 40, 1}, std::vector<uint8_t>(40, 0)};
  void put(int32_t x, Px colour, uint8_t byte) {
    raster::write_pixel(surface, x, 0, std::vector<float>(colour.begin(), colour.end()));
    mask.coverage[size_t(x)] = byte;
  }
};

TEST(DecontaminateColors, MovesPartlyCoveredColoursByCoverageAndAmount) {
  struct Case {
    uint8_t byte;
    float amount;
    float red;  // expected red of the edge pixel, whose colour starts blue (red 0)
  };
  // u = clamp((1 - c) * 4, 0, 1) * amount: full up to coverage 0.75, then falling to 0.08 at 0.98.
  const Case cases[] = {
      {128, 100, 1.0f},   {191, 100, 1.0f},       {128, 50, 0.5f},  {128, 0, 0.0f},
      {230, 100, 4.0f * (1.0f - 230.0f / 255)},  // partly covered, less than full strength
      {249, 100, 4.0f * (1.0f - 249.0f / 255)},   // the last partly covered byte
      {250, 100, 0.0f},                            // counts as fully covered
      {5, 100, 0.0f},                              // counts as uncovered
  };
  for (const Case& c : cases) {
    Row row;
    for (int32_t x = 0; x < 10; ++x) row.put(x, {1, 0, 0, 1}, 255);
    row.put(10, {0, 0, 1, 0.6f}, c.byte);
    auto out = decontaminate_colors(row.surface, row.mask, 4, c.amount);
    ASSERT_TRUE(out);
    const Px got = at(*out, 10, 0);
    EXPECT_NEAR(got[0], c.red, 1e-5f) << int(c.byte) << " " << c.amount;
    EXPECT_NEAR(got[2], 1.0f - c.red, 1e-5f);
    EXPECT_EQ(got[3], 0.6f);  // alpha never changes
    EXPECT_EQ(at(*out, 3, 0), (Px{1, 0, 0, 1}));
  }
}

TEST(DecontaminateColors, NearWindowFirstThenFarThenUnchanged) {
  struct Case {
    float radius;
    int32_t red_at, green_at;  // fully covered pixels; the edge pixel sits at 0
    Px expected;
  };
  const Case cases[] = {
      {1, 1, 2, {0.5f, 0.5f, 0, 0.6f}},    // a radius of 1 counts as 3: both in the near window
      {3, 3, 4, {1, 0, 0, 0.6f}},          // only red near; the far window is not used
      {3, 5, 6, {0.5f, 0.5f, 0, 0.6f}},    // nothing within 3: the far window's mean
      {3, 13, 14, {0, 0, 1, 0.6f}},        // nothing within 12: the colour stays
  };
  for (const Case& c : cases) {
    Row row;
    row.put(0, {0, 0, 1, 0.6f}, 128);
    row.put(c.red_at, {1, 0, 0, 1}, 255);
    row.put(c.green_at, {0, 1, 0, 1}, 255);
    auto out = decontaminate_colors(row.surface, row.mask, c.radius, 100);
    ASSERT_TRUE(out);
    const Px got = at(*out, 0, 0);
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-5f) << c.red_at << " channel " << k;
  }
}

TEST(DecontaminateColors, TransparentFullyCoveredPixelsAddNothing) {
  Row row;
  row.put(0, {0, 0, 1, 0.6f}, 128);
  row.put(1, {0, 1, 0, 0}, 255);
  row.put(2, {1, 0, 0, 1}, 255);
  auto out = decontaminate_colors(row.surface, row.mask, 3, 100);
  ASSERT_TRUE(out);
  EXPECT_EQ(at(*out, 0, 0), (Px{1, 0, 0, 0.6f}));
}

TEST(DecontaminateColors, ValuesOtherThanEdgeColoursKeepTheirStoredSamples) {
  // Two mask parts side by side, only the second with an edge pixel: every other sample, alpha
  // included, reads back exactly as stored.
  constexpr raster::PixelFormat kLab16{raster::ColorMode::Lab, raster::SampleType::U16, true};
  raster::Surface s = raster::new_surface(kLab16);
  RegionMask mask{{0, 0, 512, 1}, std::vector<uint8_t>(512, 255)};
  for (int32_t x = 0; x < 512; ++x)
    raster::write_pixel(s, x, 0, std::vector<float>{0.3f + float(x % 7) / 100.0f, 0.41f, 0.58f, 1.0f});
  mask.coverage[400] = 100;
  auto out = decontaminate_colors(s, mask, 3, 100);
  ASSERT_TRUE(out);
  std::vector<float> before, after;
  ASSERT_TRUE(raster::read_region_into(s, {0, 0, 512, 1}, before));
  ASSERT_TRUE(raster::read_region_into(*out, {0, 0, 512, 1}, after));
  for (size_t i = 0; i < 512 * 4; ++i)
    if (i / 4 != 400 || i % 4 == 3) {
      EXPECT_EQ(after[i], before[i]) << "sample " << i;
    }
  EXPECT_NE(after[400 * 4], before[400 * 4]);
}

}  // namespace
}  // namespace qv::algo::decontaminate_test
