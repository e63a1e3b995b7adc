// Membrane fills and the healing blend: holes filled smoothly from their border, the heal keeping the
// source's detail at the target's tone, the direct and the coarse-to-fine paths, and mask dilation.
#include "algo/poisson.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::algo {
namespace {

TEST(PoissonBlend, HolesFollowTheirBorder) {
  // A ramp value = x with a hole in the middle: small (direct solve) and large (coarse levels).
  for (uint32_t size : {12u, 64u}) {
    const uint32_t w = size, h = size;
    std::vector<float> img(size_t{w} * h);
    std::vector<uint8_t> hole(img.size(), 0);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        img[y * w + x] = float(x);
        if (x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4)
          hole[y * w + x] = 1, img[y * w + x] = -50;
      }
    const std::vector<float> out = poisson_blend(w, h, 1, img, hole);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        if (!hole[y * w + x]) {
          EXPECT_EQ(out[y * w + x], img[y * w + x]);
        } else {
          EXPECT_NEAR(out[y * w + x], float(x), 0.05f) << size << " at " << x << "," << y;
        }
      }
  }
}

TEST(PoissonBlend, DegenerateMasks) {
  const std::vector<float> img{1, 2, 3, 4};
  EXPECT_EQ(poisson_blend(2, 2, 1, img, std::vector<uint8_t>(4, 0)), img);
  // No known pixel: the planes stay as built, 0 everywhere.
  EXPECT_EQ(poisson_blend(2, 2, 1, img, std::vector<uint8_t>(4, 1)), std::vector<float>(4, 0.0f));
  EXPECT_EQ(poisson_blend(1, 1, 1, std::vector<float>{5}, std::vector<uint8_t>{1}), std::vector<float>{0});
  EXPECT_FALSE(poisson_fill(2, 2, 1, img, std::vector<uint8_t>(4, 1), [] { return true; }));
}

TEST(PoissonHeal, SourceDetailAtTheTargetsTone) {
  // Source: a checker of +-0.1 around 0.2; target: flat 0.7. The healed hole keeps the checker around 0.7.
  const uint32_t w = 20, h = 20;
  std::vector<float> src(w * h * 2), dst(w * h * 2, 0.7f);
  std::vector<uint8_t> hole(w * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float d = ((x + y) % 2) ? 0.1f : -0.1f;
      src[(y * w + x) * 2] = 0.2f + d;
      src[(y * w + x) * 2 + 1] = 0.2f;
      if (x >= 5 && x < 15 && y >= 5 && y < 15) hole[y * w + x] = 1;
    }
  const std::vector<float> out = poisson_heal(w, h, 2, src, dst, hole);
  EXPECT_EQ(out[0], 0.7f);  // outside: the target
  const float a = out[(10 * w + 10) * 2], b = out[(10 * w + 11) * 2];
  EXPECT_NEAR(std::abs(a - b), 0.2f, 0.01f);
  EXPECT_NEAR((a + b) / 2, 0.7f, 0.02f);
  EXPECT_NEAR(out[(10 * w + 10) * 2 + 1], 0.7f, 0.001f);
  // Source equal to the target heals to itself.
  EXPECT_EQ(poisson_heal(w, h, 2, dst, dst, hole), dst);
}

TEST(PoissonBlend, ChannelsAreSolvedApartAndInterleavedBack) {
  // 64 x 64 solves its channels as pool tasks: each must equal the channel solved alone.
  const uint32_t w = 64, h = 64;
  std::vector<float> img(size_t{w} * h * 3);
  std::vector<uint8_t> hole(size_t{w} * h, 0);
  for (size_t i = 0; i < img.size(); ++i) img[i] = float((i * 7919) % 101) / 100.0f;
  for (uint32_t y = 10; y < 40; ++y)
    for (uint32_t x = 10; x < 40; ++x) hole[y * w + x] = 1;
  const std::vector<float> all = poisson_blend(w, h, 3, img, hole);
  for (uint32_t c = 0; c < 3; ++c) {
    std::vector<float> plane(size_t{w} * h);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = img[i * 3 + c];
    const std::vector<float> alone = poisson_blend(w, h, 1, plane, hole);
    for (size_t i = 0; i < plane.size(); ++i) ASSERT_EQ(all[i * 3 + c], alone[i]) << c << " " << i;
  }
}

TEST(DilateMaskSquare, GrowsBySquares) {
  std::vector<uint8_t> m(7 * 5, 0);
  m[2 * 7 + 3] = 9;
  const auto one = dilate_mask_square(7, 5, m, 1);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 7; ++x)
      EXPECT_EQ(one[y * 7 + x], (x >= 2 && x <= 4 && y >= 1 && y <= 3) ? 1 : 0) << x << "," << y;
  const auto zero = dilate_mask_square(7, 5, m, 0);
  EXPECT_EQ(zero[2 * 7 + 3], 1);
  EXPECT_EQ(std::count(zero.begin(), zero.end(), 1), 1);
  const auto big = dilate_mask_square(7, 5, m, 100);
  EXPECT_EQ(std::count(big.begin(), big.end(), 1), 35);
  EXPECT_EQ(dilate_mask_square(7, 5, std::vector<uint8_t>(35, 0), 3), std::vector<uint8_t>(35, 0));
}

}  // namespace
}  // namespace qv::algo
