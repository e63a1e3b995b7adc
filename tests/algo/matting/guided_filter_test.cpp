// Window means and the guided filters.
#include "algo/matting/guided_filter.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace qv::algo::guided_filter_test {
namespace {

TEST(BoxMean, RadiusZeroAndWholePlane) {
  std::vector<float> p(35);
  std::iota(p.begin(), p.end(), 0.0f);
  EXPECT_EQ(box_mean(p, 7, 5, 0), p);
  const std::vector<float> all = box_mean(p, 7, 5, 9);
  for (float v : all) EXPECT_FLOAT_EQ(v, 17.0f);
  EXPECT_TRUE(box_mean(p, 0, 5, 2).empty());
}

TEST(BoxMean, ClippedAtBordersAndSameForEveryStrip) {
  // Wider than one strip of the column pass.
  const size_t w = 150, h = 9;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> p(w * h);
  for (float& v : p) v = u(rng);
  const std::vector<float> m = box_mean(p, w, h, 2);
  for (size_t y : {size_t(0), size_t(4), size_t(8)})
    for (size_t x : {size_t(0), size_t(63), size_t(64), size_t(149)}) {
      double s = 0;
      int n = 0;
      for (size_t yy = y > 2 ? y - 2 : 0; yy <= std::min(y + 2, h - 1); ++yy)
        for (size_t xx = x > 2 ? x - 2 : 0; xx <= std::min(x + 2, w - 1); ++xx) s += p[yy * w + xx], ++n;
      EXPECT_NEAR(m[y * w + x], s / n, 1e-6) << x << "," << y;
    }
}

TEST(GuidedFilter, GreyGuideWithoutRidgeHasNoSlope) {
  const size_t w = 6, h = 5;
  RgbImage guide{std::vector<Rgb>(w * h), w, h};
  std::vector<float> p(w * h + 7);  // longer than the guide
  for (size_t i = 0; i < w * h; ++i) {
    const float g = float(i % 7) / 7.0f;
    guide.pixels[i] = {g, g, g};
    p[i] = float(i % 3);
  }
  const std::vector<float> q = guided_filter_rgb(guide, p, 1, 0.0f);
  ASSERT_EQ(q.size(), w * h);
  const std::vector<float> mean_of_means = box_mean(box_mean(p, w, h, 1), w, h, 1);
  for (size_t i = 0; i < w * h; ++i) EXPECT_NEAR(q[i], mean_of_means[i], 1e-5) << i;
}

TEST(GuidedFilter, FollowsAnEdgeOfTheGuide) {
  const size_t w = 40, h = 20;
  RgbImage guide{std::vector<Rgb>(w * h), w, h};
  std::vector<float> p(w * h), g(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const float v = x < 20 ? 0.1f : 0.9f;
      guide.pixels[y * w + x] = {v, v * 0.5f, 1 - v};
      g[y * w + x] = v;
      p[y * w + x] = x < 20 ? 0.0f : 1.0f;
    }
  const std::vector<float> q = guided_filter_rgb(guide, p, 4, 1e-4f);
  const std::vector<float> q1 = guided_filter(g, p, w, h, 4, 1e-4f);
  for (size_t y = 0; y < h; ++y) {
    EXPECT_NEAR(q[y * w + 19], 0.0f, 0.01f);
    EXPECT_NEAR(q[y * w + 20], 1.0f, 0.01f);
    EXPECT_NEAR(q1[y * w + 19], 0.0f, 0.01f);
    EXPECT_NEAR(q1[y * w + 20], 1.0f, 0.01f);
  }
}

}  // namespace
}  // namespace qv::algo::guided_filter_test
