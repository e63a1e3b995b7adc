// Blending aligned images: pyramid depth, the masks each method chooses, tone gains from overlaps, and
// band blending that reproduces an image exactly and keeps each side of a seam.
#include "algo/image_blend.hpp"

#include <gtest/gtest.h>

namespace qv::algo::image_blend_test {
namespace {

TEST(BlendLevels, GrowWithTheShorterSide) {
  const std::array<std::array<uint32_t, 3>, 8> cases = {{{8, 100, 1},
                                                         {9, 9, 2},
                                                         {17, 40, 2},
                                                         {18, 18, 3},
                                                         {35, 90, 3},
                                                         {36, 36, 4},
                                                         {20, 500, 3},
                                                         {1u << 20, 1u << 20, 10}}};
  for (const auto& c : cases) EXPECT_EQ(blend_levels(c[0], c[1]), c[2]) << c[0] << "x" << c[1];
}

TEST(PyramidBlend, ReproducesOneImageAndKeepsBothSidesOfASeam) {
  const uint32_t w = 40, h = 24;
  Plane ramp(w * h);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i % w) / w;
  const Plane all(w * h, 1.0f), none(w * h, 0.0f);
  const Plane same = pyramid_blend(w, h, 1, std::vector<Plane>{ramp, Plane(w * h, 0.9f)},
                                   std::vector<Plane>{all, none}, blend_levels(w, h));
  for (size_t i = 0; i < ramp.size(); ++i) ASSERT_NEAR(same[i], ramp[i], 1e-5f) << i;
  // Dark left, bright right, hard masks: far from the seam each side keeps its value.
  Plane left(w * h, 0.0f);
  for (size_t i = 0; i < left.size(); ++i) left[i] = (i % w) < w / 2 ? 1.0f : 0.0f;
  Plane right(w * h);
  for (size_t i = 0; i < right.size(); ++i) right[i] = 1.0f - left[i];
  for (uint32_t levels : {1u, 3u}) {
    const Plane out = pyramid_blend(w, h, 1, std::vector<Plane>{Plane(w * h, 0.2f), Plane(w * h, 0.8f)},
                                    std::vector<Plane>{left, right}, levels);
    EXPECT_NEAR(out[10 * w + 1], 0.2f, 1e-5f) << levels;
    EXPECT_NEAR(out[10 * w + w - 2], 0.8f, 1e-5f) << levels;
  }
  // Where no mask reaches, nothing.
  EXPECT_EQ(pyramid_blend(w, h, 1, std::vector<Plane>{ramp}, std::vector<Plane>{none}, 3), none);
}

TEST(BlendMasks, StackPicksDetailAndPanoramaTheNearestCentre) {
  const uint32_t w = 16, h = 8;
  Plane flat(w * h, 0.5f), checker(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) checker[y * w + x] = (x + y) % 2 ? 1.0f : 0.0f;
  Plane opaque(w * h, 1.0f), left_only(w * h, 0.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < 8; ++x) left_only[y * w + x] = 1.0f;
  // The checker has the detail but covers only the left half.
  const auto stack = stack_blend_masks(w, h, std::vector<Plane>{flat, checker}, std::vector<Plane>{opaque, left_only});
  EXPECT_EQ(stack[1][3 * w + 2], 1.0f);
  EXPECT_EQ(stack[0][3 * w + 2], 0.0f);
  EXPECT_EQ(stack[0][3 * w + 12], 1.0f);
  EXPECT_EQ(stack[1][3 * w + 12], 0.0f);
  const std::array<double, 2> centres[] = {{2, 4}, {14, 4}};
  const auto pano = nearest_centre_masks(w, h, std::vector<Plane>{opaque, opaque}, centres);
  EXPECT_EQ(pano[0][4 * w + 7], 1.0f);
  EXPECT_EQ(pano[1][4 * w + 8], 1.0f);
  EXPECT_EQ(pano[0][4 * w + 8], 0.0f);
}

}  // namespace
}  // namespace qv::algo::image_blend_test
