// Membrane fills and the healing blend: holes filled smoothly from their border, the heal keeping the
// source's detail at the target's tone, the direct and the coarse-to-fine paths, and mask dilation.
#include "algo/poisson.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace qv::algo::poisson_test {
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
  // Each channel of a fill, or of a heal, must equal the channel solved alone, and a fill in place the
  // fill: three channels run as pool tasks, four are solved together. The channels differ in scale so that
  // their sweeps stop at different times (a flat one at once); the holes are solved directly and through
  // coarse levels.
  const struct {
    uint32_t w, h, channels, x0, y0, x1, y1;
  } cases[] = {
      {64, 64, 3, 10, 10, 40, 40}, {64, 64, 4, 10, 10, 40, 40}, {83, 71, 4, 0, 20, 30, 52},
      {20, 18, 4, 6, 5, 13, 12},   {9, 9, 4, 0, 0, 9, 9},
  };
  for (const auto& c : cases) {
    const size_t n = size_t{c.w} * c.h;
    std::vector<float> img(n * c.channels), src(n * c.channels);
    std::vector<uint8_t> hole(n, 0);
    for (size_t i = 0; i < img.size(); ++i) {
      const size_t k = i % c.channels;
      const float rough = float((i * 7919) % 101) / 100.0f;
      img[i] = k == 0 ? 0.5f : k == 1 ? rough : k == 2 ? rough * 300.0f : float(i / c.channels % c.w) - 3.0f;
      src[i] = float((i * 104729) % 89) / 50.0f;
    }
    for (uint32_t y = c.y0; y < c.y1; ++y)
      for (uint32_t x = c.x0; x < c.x1; ++x) hole[y * c.w + x] = 1;
    hole[0] = 1 - hole[0];  // a lone pixel at the corner
    const std::vector<float> all = poisson_blend(c.w, c.h, c.channels, img, hole);
    const std::vector<float> healed = poisson_heal(c.w, c.h, c.channels, src, img, hole);
    std::vector<float> in_place = img;
    poisson_blend_in_place(c.w, c.h, c.channels, in_place, hole);
    ASSERT_EQ(0, std::memcmp(in_place.data(), all.data(), all.size() * sizeof(float))) << c.w << "x" << c.h;
    for (uint32_t k = 0; k < c.channels; ++k) {
      std::vector<float> plane(n), source(n);
      for (size_t i = 0; i < n; ++i) plane[i] = img[i * c.channels + k], source[i] = src[i * c.channels + k];
      const std::vector<float> alone = poisson_blend(c.w, c.h, 1, plane, hole);
      const std::vector<float> heal_alone = poisson_heal(c.w, c.h, 1, source, plane, hole);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(all[i * c.channels + k]), std::bit_cast<uint32_t>(alone[i]))
            << c.w << "x" << c.h << " channel " << k << " pixel " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(healed[i * c.channels + k]), std::bit_cast<uint32_t>(heal_alone[i]))
            << c.w << "x" << c.h << " heal, channel " << k << " pixel " << i;
      }
    }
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
}  // namespace qv::algo::poisson_test
