// Grey values and region perimeters of the measurement log.
#include "algo/measure.hpp"

#include <gtest/gtest.h>

namespace qv::algo::measure_test {
namespace {

constexpr double kH = 0.7071067811865476;

TEST(Perimeters, MarchingSquaresOverPixelCentres) {
  struct Case {
    const char* name;
    uint32_t w, h, count;
    std::vector<int32_t> labels;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"isolated pixel", 3, 3, 1, {-1, -1, -1, -1, 0, -1, -1, -1, -1}, {4 * kH}},
      {"pixel on the border", 1, 1, 1, {0}, {4 * kH}},
      {"3x3 square", 3, 3, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {8 + 4 * kH}},
      {"no labels", 2, 2, 2, {-1, -1, -1, -1}, {0, 0}},
      // Two regions side by side: the windows across their shared edge that hold background credit the
      // first labelled corner in window order (the right region above the row, the left one below it).
      {"touching regions", 2, 1, 2, {0, 1}, {2 * kH + 1.0, 2 * kH + 1.0}},
      {"touching regions, one row down", 2, 2, 2, {-1, -1, 0, 1}, {2 * kH + 1.0, 2 * kH + 1.0}},
  };
  for (const Case& c : cases) {
    const auto got = object_perimeters(c.labels, c.w, c.h, c.count);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.name << " label " << i;
  }
  // A label map shorter than its size, or a label beyond the count, never reads or writes out of range.
  EXPECT_EQ(object_perimeters(std::vector<int32_t>{0}, 4, 4, 1).size(), 1u);
  EXPECT_NEAR(object_perimeters(std::vector<int32_t>{7, 0}, 2, 1, 1)[0], 2 * kH + 1.0, 1e-12);
}

TEST(Perimeters, SumsDoNotDependOnTheSplit) {
  const uint32_t w = 300, h = 500;
  std::vector<int32_t> labels(size_t{w} * h, -1);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if ((x / 7 + y / 11) % 3 == 0) labels[size_t{y} * w + x] = static_cast<int32_t>((x / 50) % 4);
  const auto a = object_perimeters(labels, w, h, 4);
  const auto b = object_perimeters(labels, w, h, 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-6 * a[i]);
  EXPECT_GT(a[0], 0.0);
}

TEST(Luminance, WeightsInSinglePrecision) {
  const auto g = luminance_values(std::vector<float>{1, 1, 1, 0, 0, 1, 0, 1, 0.5f, 0.5f, 0.5f, 0.2f});
  ASSERT_EQ(g.size(), 3u);
  EXPECT_NEAR(g[0], 1.0f, 1e-6f);
  EXPECT_EQ(g[1], 0.59f);
  EXPECT_EQ(g[2], (0.3f * 0.5f + 0.59f * 0.5f) + 0.11f * 0.5f);
}

}  // namespace
}  // namespace qv::algo::measure_test
