#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/filter_region_fixtures.hpp"

namespace qv::algo::sharpen_kernels_test {
namespace {

using geom::Rect;
using testing::at;
using testing::random_region;

// Two channels (grey, alpha): 0 left of column 6, 1 from it on, opaque; column 2 fully transparent.
SourceRegion step_with_hole() {
  SourceRegion r{{}, {0, 0, 12, 12}, 2};
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x)
      r.samples.insert(r.samples.end(), {x >= 6 ? 1.0f : 0.0f, x == 2 ? 0.0f : 1.0f});
  return r;
}

TEST(SharpenKernels, UnsharpMaskOnAStepAndItsThreshold) {
  const SourceRegion src = step_with_hole();
  const Rect tile{3, 5, 10, 6};
  const std::vector<float> k = gaussian_kernel_1d(1.0f);
  const std::vector<float> blur = convolve_separable(src, tile, k, k, true);
  const float b5 = at(blur, tile, 2, 5, 5, 0), b6 = at(blur, tile, 2, 6, 5, 0);
  ASSERT_GT(b5, 0.29f);  // about 0.3 of the bright side leaks across the edge
  // Amount 100, threshold 0: o + (o - b), unclamped on both sides of the edge.
  const std::vector<float> sharp = apply_unsharp_mask(src, tile, true, 100.0f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(at(sharp, tile, 2, 5, 5, 0), -b5);
  EXPECT_FLOAT_EQ(at(sharp, tile, 2, 6, 5, 0), 1.0f + (1.0f - b6));
  EXPECT_LT(at(sharp, tile, 2, 5, 5, 0), 0.0f);
  EXPECT_GT(at(sharp, tile, 2, 6, 5, 0), 1.0f);
  for (int32_t x = tile.x0; x < tile.x1; ++x) EXPECT_EQ(at(sharp, tile, 2, x, 5, 1), 1.0f);
  // The threshold compares |o - b| in levels of 255: just above the difference leaves the pixel.
  const float levels = b5 * 255.0f;
  EXPECT_EQ(at(apply_unsharp_mask(src, tile, true, 100.0f, 1.0f, levels + 0.5f), tile, 2, 5, 5, 0), 0.0f);
  EXPECT_FLOAT_EQ(at(apply_unsharp_mask(src, tile, true, 100.0f, 1.0f, levels - 0.5f), tile, 2, 5, 5, 0),
                  -b5);
  // Threshold 255 only passes differences of (almost) a whole unit.
  const std::vector<float> strict = apply_unsharp_mask(src, tile, true, 500.0f, 1.0f, 255.0f);
  EXPECT_EQ(strict, crop_region(src, tile));
  // Amount scales the detail linearly.
  EXPECT_NEAR(at(apply_unsharp_mask(src, tile, true, 250.0f, 1.0f, 0.0f), tile, 2, 5, 5, 0), -2.5f * b5,
              1e-6f);
}

TEST(SharpenKernels, TransparentPixelsAndAlphaStayPut) {
  SourceRegion src = random_region({0, 0, 10, 10}, 4, 3, true);
  const Rect tile{1, 1, 9, 9};
  const std::vector<float> o = crop_region(src, tile);
  const std::vector<float> outs[] = {apply_unsharp_mask(src, tile, true, 300.0f, 1.5f, 0.0f),
                                     apply_smart_sharpen(src, tile, true, 300.0f, 1.5f, 50.0f),
                                     apply_high_pass(src, tile, true, 1.5f)};
  for (const auto& out : outs) {
    ASSERT_EQ(out.size(), o.size());
    size_t changed = 0;
    for (size_t i = 0; i < o.size(); i += 4) {
      EXPECT_EQ(out[i + 3], o[i + 3]);
      if (o[i + 3] <= 0.0f)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i + c], o[i + c]);
      else
        changed += out[i] != o[i];
    }
    EXPECT_GT(changed, 20u);
  }
}

TEST(SharpenKernels, SmartSharpenNoiseReduction) {
  const SourceRegion src = random_region({0, 0, 12, 12}, 3, 8);
  const Rect tile{3, 3, 9, 9};
  // Without noise reduction it is the unsharp mask at threshold 0.
  EXPECT_EQ(apply_smart_sharpen(src, tile, false, 180.0f, 1.2f, 0.0f),
            apply_unsharp_mask(src, tile, false, 180.0f, 1.2f, 0.0f));
  // At full reduction the detail d is scaled by 1 - exp(-40 |d|).
  const std::vector<float> k = gaussian_kernel_1d(1.2f);
  const std::vector<float> b = convolve_separable(src, tile, k, k, false);
  const std::vector<float> o = crop_region(src, tile);
  const std::vector<float> got = apply_smart_sharpen(src, tile, false, 100.0f, 1.2f, 100.0f);
  for (size_t i = 0; i < o.size(); ++i) {
    const float d = o[i] - b[i];
    EXPECT_NEAR(got[i], o[i] + d * (1.0f - std::exp(-40.0f * std::fabs(d))), 1e-6f);
  }
  // Reduction beyond 100 % is held at 100 %.
  EXPECT_EQ(apply_smart_sharpen(src, tile, false, 100.0f, 1.2f, 250.0f), got);
}

TEST(SharpenKernels, HighPassIsMidGreyOnFlatAreas) {
  SourceRegion flat{{}, {0, 0, 20, 20}, 4};
  for (int i = 0; i < 400; ++i) flat.samples.insert(flat.samples.end(), {0.8f, 0.1f, 0.3f, 0.6f});
  const std::vector<float> got = apply_high_pass(flat, {8, 8, 12, 12}, true, 2.0f);
  for (size_t i = 0; i < got.size(); i += 4) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i + c], 0.5f, 1e-6f);
    EXPECT_EQ(got[i + 3], 0.6f);
  }
  // An edge shows as a dark and a light line around mid grey.
  const SourceRegion step = step_with_hole();
  const Rect tile{4, 6, 8, 7};
  const std::vector<float> edge = apply_high_pass(step, tile, false, 1.0f);
  EXPECT_LT(at(edge, tile, 2, 5, 6, 0), 0.25f);
  EXPECT_GT(at(edge, tile, 2, 6, 6, 0), 0.75f);
}

TEST(SharpenKernels, ShapeAndTiling) {
  const Rect area{-7, 2, 35, 41};
  for (bool alpha : {false, true}) {
    const uint32_t ch = alpha ? 4 : 3;
    const testing::Pattern f = testing::noise_pattern(ch, 13, alpha);
    SCOPED_TRACE(alpha);
    testing::expect_tiling_invariant(area, ch, f, 7, [&](auto& in, auto& t) {
      return apply_unsharp_mask(in, t, alpha, 150.0f, 2.0f, 4.0f);
    });
    testing::expect_tiling_invariant(area, ch, f, 7, [&](auto& in, auto& t) {
      return apply_smart_sharpen(in, t, alpha, 150.0f, 2.0f, 30.0f);
    });
    testing::expect_tiling_invariant(area, ch, f, 7,
                                     [&](auto& in, auto& t) { return apply_high_pass(in, t, alpha, 2.0f); });
    const SourceRegion surface = random_region(area, ch, 13, alpha);
    EXPECT_EQ(apply_unsharp_mask(surface, {0, 5, 1, 6}, alpha, 50, 1, 0).size(), ch);
    EXPECT_TRUE(apply_high_pass(surface, {0, 5, 0, 6}, alpha, 1).empty());
    EXPECT_TRUE(apply_smart_sharpen(surface, {0, 5, 3, 5}, alpha, 50, 1, 0).empty());
  }
}

}  // namespace
}  // namespace qv::algo::sharpen_kernels_test
