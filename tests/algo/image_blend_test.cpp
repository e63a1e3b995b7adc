// Blending aligned images: pyramid depth, the masks each method chooses, tone gains from overlaps, and
// band blending that reproduces an image exactly and keeps each side of a seam.
#include "algo/image_blend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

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

// The pyramid steps: the sizes halvings give, a constant staying constant both ways, the Laplacian
// pyramid collapsing back to its image, and the blend's weights (a full mask gives the layer within
// 0..1, a vanishing weight gives nothing rather than a division by almost nothing).
TEST(Pyramids, SizesConstantsRoundTripAndWeights) {
  const struct {
    uint32_t w, h, ow, oh;
  } halvings[] = {{5, 3, 3, 2}, {1, 1, 1, 1}, {8, 1, 4, 1}, {2, 7, 1, 4}};
  for (const auto& c : halvings) {
    const PyramidLevel half = pyramid_downsample({c.w, c.h, Plane(size_t{c.w} * c.h * 2, 0.25f)}, 2);
    EXPECT_EQ(half.width, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(half.height, c.oh) << c.w << "x" << c.h;
    for (float v : half.samples) EXPECT_FLOAT_EQ(v, 0.25f);
    for (const auto& [tw, th] : {std::pair{c.w, c.h}, std::pair{2 * c.ow + 1, 2 * c.oh}}) {
      const PyramidLevel up = pyramid_upsample(half, 2, tw, th);
      ASSERT_EQ(up.samples.size(), size_t{tw} * th * 2);
      for (float v : up.samples) EXPECT_FLOAT_EQ(v, 0.25f);
    }
  }
  // A 1 x 1 image keeps one level whatever is asked; 0 levels give one as well.
  EXPECT_EQ(build_gaussian_pyramid(1, 1, 1, Plane{0.5f}, 6).size(), 1u);
  EXPECT_EQ(build_gaussian_pyramid(16, 16, 1, Plane(256, 0.5f), 0).size(), 1u);
  EXPECT_EQ(build_gaussian_pyramid(16, 4, 1, Plane(64, 0.5f), 9).size(), 5u);  // 16x4 8x2 4x1 2x1 1x1

  const uint32_t w = 37, h = 23, ch = 3;
  Plane img(size_t{w} * h * ch);
  for (size_t i = 0; i < img.size(); ++i) img[i] = float((i * 7919) % 1000) / 999.0f;
  const Plane back = collapse_laplacian_pyramid(build_laplacian_pyramid(w, h, ch, img, 5), ch);
  ASSERT_EQ(back.size(), img.size());
  for (size_t i = 0; i < img.size(); ++i) ASSERT_NEAR(back[i], img[i], 1e-5f) << i;
  EXPECT_TRUE(collapse_laplacian_pyramid({}, 3).empty());

  Plane bright = img;
  for (float& v : bright) v = v * 2 - 0.5f;  // past both ends of 0..1
  const Plane ones(size_t{w} * h, 1.0f), zeros(size_t{w} * h, 0.0f), faint(size_t{w} * h, 1e-7f);
  const Plane alone = pyramid_blend(w, h, ch, std::vector<Plane>{bright}, std::vector<Plane>{ones}, 4);
  for (size_t i = 0; i < img.size(); ++i) ASSERT_NEAR(alone[i], std::clamp(bright[i], 0.0f, 1.0f), 1e-5f) << i;
  EXPECT_EQ(pyramid_blend(w, h, ch, std::vector<Plane>{img}, std::vector<Plane>{zeros}, 4), Plane(img.size(), 0.0f));
  EXPECT_EQ(pyramid_blend(w, h, ch, std::vector<Plane>{img}, std::vector<Plane>{faint}, 4), Plane(img.size(), 0.0f));
}

// The stack's window grows with the shorter side; a pixel no image covers, and a pixel where two images
// have the same detail, go to the earlier image, so every pixel belongs to exactly one mask.
TEST(BlendMasks, StackRadiusAndThePixelsNoDetailDecides) {
  EXPECT_EQ(stack_blend_radius(200, 100), 2u);
  EXPECT_EQ(stack_blend_radius(640, 480), 7u);
  EXPECT_EQ(stack_blend_radius(4000, 3000), 12u);
  EXPECT_EQ(stack_blend_radius(10, 10), 2u);
  const uint32_t w = 12, h = 6;
  const size_t n = size_t{w} * h;
  Plane detailed(n);
  for (size_t i = 0; i < n; ++i) detailed[i] = float((i * 31) % 7) / 7.0f;
  const Plane half_cover = [&] {
    Plane a(n, 0.0f);
    for (size_t i = 0; i < n; ++i) a[i] = (i % w) < 6 ? 1.0f : 0.5f;  // 0.5 is not covered
    return a;
  }();
  const Plane uncovered(n, 0.0f);
  // The same plane twice: every pixel ties and goes to the first; neither covering the right half puts
  // it in the first mask too.
  const auto masks = stack_blend_masks(w, h, std::vector<Plane>{detailed, detailed}, std::vector<Plane>{half_cover, half_cover});
  ASSERT_EQ(masks.size(), 2u);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(masks[0][i], 1.0f) << i;
    EXPECT_EQ(masks[1][i], 0.0f) << i;
  }
  // A covering flat image beats a detailed one that covers nothing.
  const auto flat_wins = stack_blend_masks(w, h, std::vector<Plane>{detailed, Plane(n, 0.5f)},
                                           std::vector<Plane>{uncovered, Plane(n, 1.0f)});
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(flat_wins[1][i], 1.0f) << i;
  EXPECT_TRUE(stack_blend_masks(w, h, std::vector<Plane>{}, std::vector<Plane>{}).empty());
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
