// Exposure factors and relative exposure values.
#include "algo/hdr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace qv::algo::hdr_test {
namespace {

using nlohmann::json;

TEST(Hdr, ExposureFactorsAndRelativeEv) {
  EXPECT_EQ(exposure_factors(json::parse(R"([0, 1, -1, "x", 0.5])")),
            (std::vector<double>{1, 2, 0.5, 1, std::exp2(0.5)}));
  EXPECT_TRUE(exposure_factors(json::parse("3")).empty());
  EXPECT_EQ(relative_ev(std::vector<double>{4, 1, 8}, 4), (std::vector<double>{0, -2, 1}));
}

std::vector<float> textured(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  // Blocks of 12 x 12 random grey, so the halved levels keep their texture.
  std::vector<float> blocks(size_t{w / 12 + 1} * (h / 12 + 1));
  for (float& b : blocks) b = u(rng);
  std::vector<float> p(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p[size_t{y} * w + x] = blocks[(y / 12) * (w / 12 + 1) + x / 12];
  return p;
}

TEST(AlignExposurePair, ShiftsFlatPlanesAndSmallSizes) {
  const uint32_t w = 256, h = 192;
  const auto a = textured(w, h, 3);
  EXPECT_EQ(align_exposure_pair(w, h, a, a, 5), (std::array<int32_t, 2>{0, 0}));
  // b(x, y) = a(x - 3, y), edges repeated; a darker copy gives the same bitmaps.
  std::vector<float> b(a.size());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) b[size_t{y} * w + x] = 0.25f * a[size_t{y} * w + (x >= 3 ? x - 3 : 0)];
  EXPECT_EQ(align_exposure_pair(w, h, a, b, 5), (std::array<int32_t, 2>{-3, 0}));
  // Four levels run here (the fifth halving is 12 rows high), so a shift reaches at most 15 pixels.
  for (const auto& [sx, sy, want_x] : {std::tuple{12u, 9u, 12}, std::tuple{20u, 9u, 15}}) {
    std::vector<float> c(a.size());
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) c[size_t{y} * w + x] = a[size_t{std::min(y + sy, h - 1)} * w + std::min(x + sx, w - 1)];
    EXPECT_EQ(align_exposure_pair(w, h, a, c, 5), (std::array<int32_t, 2>{want_x, 9})) << sx;
  }
  // Flat brackets have no trusted pixel: every offset ties, and the centre keeps them in place.
  const std::vector<float> flat(size_t{w} * h, 0.5f), dark(size_t{w} * h, 0.1f);
  EXPECT_EQ(align_exposure_pair(w, h, flat, dark, 5), (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(align_exposure_pair(15, 40, a, b, 5), (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(align_exposure_pair(w, h, a, b, 0), (std::array<int32_t, 2>{0, 0}));
  // NaN samples end and compare as above every number.
  std::vector<float> bad = a;
  for (size_t i = 0; i < bad.size(); i += 5) bad[i] = NAN;
  const auto off = align_exposure_pair(w, h, bad, a, 5);
  EXPECT_LE(std::abs(off[0]), 31);
}

TEST(ThresholdBitmaps, UpperMedianAndNoiseBand) {
  const auto m = threshold_bitmaps(std::vector<float>{0.1f, 0.5f, 0.9f, 0.505f});
  EXPECT_EQ(m.threshold, (std::vector<uint8_t>{0, 0, 1, 0}));  // median 0.505
  EXPECT_EQ(m.exclusion, (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(halve_plane(3, 2, std::vector<float>{1, 3, 9, 5, 7, 9}), std::vector<float>{4});
}

TEST(EstimateRelativeExposures, MedianRatiosAndStops) {
  auto image = [](float grey, size_t n = 70) {
    std::vector<float> p(4 * n);
    for (size_t i = 0; i < n; ++i) {
      const float g = grey * (0.6f + 0.4f * float(i % 5) / 4);
      p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = g;
      p[4 * i + 3] = 1;
    }
    return p;
  };
  EXPECT_TRUE(estimate_relative_exposures({}).empty());
  // Out-of-range pixels everywhere: one stop per step in brightness order.
  const auto stops = estimate_relative_exposures(std::vector{image(0.99f), image(0.01f), image(0.05f)});
  EXPECT_EQ(stops, (std::vector<double>{4, 1, 2}));
  const auto e = estimate_relative_exposures(std::vector{image(0.6f), image(0.3f)});
  EXPECT_EQ(e[1], 1.0);
  EXPECT_GT(e[0], 3.0);
  EXPECT_LT(e[0], 6.0);
  // Equal means keep input order and a ratio below 1 is raised to 1.
  EXPECT_EQ(estimate_relative_exposures(std::vector{image(0.4f), image(0.4f)}), (std::vector<double>{1, 1}));
}

}  // namespace
}  // namespace qv::algo::hdr_test
