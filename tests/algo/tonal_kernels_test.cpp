// Solarize, Invert and Desaturate on hand-made pixels.
#include <gtest/gtest.h>

#include <vector>

#include "algo/filter_kernels.hpp"
#include "kernel_tiles_fixture.hpp"

namespace qv::algo::tonal_kernels_test {
namespace {

using geom::Rect;
using raster::ColorMode;

SourceRegion pixels(std::vector<float> samples, uint32_t channels) {
  const int32_t n = static_cast<int32_t>(samples.size() / channels);
  return SourceRegion{std::move(samples), Rect{0, 0, n, 1}, channels};
}

TEST(Solarize, FoldsValuesAboveHalfAndKeepsAlpha) {
  const SourceRegion in = pixels({0.5f, 0.75f, 1.0f, 0.9f, /**/ 0.2f, 0.0f, 0.51f, 0.3f}, 4);
  EXPECT_EQ(apply_solarize(in, in.rect, true),
            (std::vector<float>{0.5f, 0.25f, 0.0f, 0.9f, /**/ 0.2f, 0.0f, 1.0f - 0.51f, 0.3f}));
  // Without alpha the last channel is colour too.
  EXPECT_EQ(apply_solarize(in, in.rect, false),
            (std::vector<float>{0.5f, 0.25f, 0.0f, 1.0f - 0.9f, 0.2f, 0.0f, 1.0f - 0.51f, 0.3f}));
}

TEST(Invert, ComplementsColourTwiceRestoresAndFillsOutsideWithOne) {
  const SourceRegion grey = pixels({0.0f, 0.25f, 1.0f}, 1);
  EXPECT_EQ(apply_invert(grey, grey.rect, false), (std::vector<float>{1.0f, 0.75f, 0.0f}));

  const SourceRegion rgba = testing::region_of({0, 0, 5, 4}, 4, [](int32_t x, int32_t y, uint32_t c) {
    return static_cast<float>(x + y * 5 + c) / 32.0f;  // exact in binary, so 1 - (1 - v) == v
  });
  const Samples once = apply_invert(rgba, rgba.rect, true);
  const SourceRegion inverted{once, rgba.rect, 4};
  EXPECT_EQ(apply_invert(inverted, rgba.rect, true), rgba.samples);
  // A tile hanging off the region reads zeros there: colour becomes 1, alpha stays 0.
  const Rect tile{4, 3, 6, 4};
  EXPECT_EQ(apply_invert(rgba, tile, true), (std::vector<float>{1.0f - 19.0f / 32, 1.0f - 20.0f / 32,
                                                                1.0f - 21.0f / 32, 22.0f / 32, 1, 1, 1, 0}));
}

TEST(Desaturate, WritesTheLumaGreyInEveryMode) {
  // RGB with alpha: pure red becomes 0.299 grey, alpha kept.
  const SourceRegion rgb = pixels({1.0f, 0.0f, 0.0f, 0.4f, /**/ 0.2f, 0.6f, 1.0f, 1.0f}, 4);
  const Samples out = apply_desaturate(rgb, rgb.rect, ColorMode::Rgb, true);
  const float g2 = 0.299f * 0.2f + 0.587f * 0.6f + 0.114f * 1.0f;
  const std::vector<float> want = {0.299f, 0.299f, 0.299f, 0.4f, g2, g2, g2, 1.0f};
  ASSERT_EQ(out.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(out[i], want[i], 1e-6f) << i;

  // Grey stays grey.
  const SourceRegion grey = pixels({0.3f, 0.7f, 0.9f, 0.0f}, 2);
  const Samples g = apply_desaturate(grey, grey.rect, ColorMode::Grayscale, true);
  for (size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], grey.samples[i], 1e-6f) << i;

  // Lab: a saturated colour loses its a and b (neutral at 128/255) and keeps alpha.
  const SourceRegion lab = pixels({0.5f, 0.9f, 0.2f, 0.6f}, 4);
  const Samples l = apply_desaturate(lab, lab.rect, ColorMode::Lab, true);
  EXPECT_NEAR(l[1], 128.0f / 255.0f, 2e-3f);
  EXPECT_NEAR(l[2], 128.0f / 255.0f, 2e-3f);
  EXPECT_GT(l[0], 0.0f);
  EXPECT_EQ(l[3], 0.6f);
}

}  // namespace
}  // namespace qv::algo::tonal_kernels_test
