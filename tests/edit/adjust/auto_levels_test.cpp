// The black and white points and the Levels of the three automatic corrections.
#include "edit/adjust/auto_levels.hpp"

#include <gtest/gtest.h>

namespace qv::edit::auto_levels_test {
namespace {

Histogram with(std::initializer_list<std::pair<int, uint64_t>> bins) {
  Histogram h{};
  for (auto [i, n] : bins) h[i] = n;
  return h;
}

TEST(AutoLevels, HistogramPoints) {
  struct Case {
    Histogram h;
    int lo, hi;
  };
  const Case cases[] = {
      {with({}), 0, 255},                          // empty: identity
      {with({{128, 10}}), 128, 129},               // one value
      {with({{254, 5}, {255, 5}}), 254, 255},      // nothing below 254
      {with({{10, 3}, {200, 500}}), 10, 200},      // below 1000 samples nothing is clipped
      {with({{0, 1}, {50, 5000}, {255, 1}}), 50, 50 + 1},  // the lone extremes are clipped
      {with({{0, 1}, {50, 5000}, {90, 5000}, {255, 1}}), 50, 90},
  };
  for (const Case& c : cases) {
    const BlackWhite p = histogram_points(c.h);
    EXPECT_EQ(p.black, static_cast<float>(c.lo) / 255.0f) << c.lo;
    EXPECT_EQ(p.white, static_cast<float>(c.hi) / 255.0f) << c.hi;
  }
}

TEST(AutoLevels, ModesDifferOnAColourCast) {
  // Red spans 100..250, green and blue 0..150.
  const std::array<Histogram, 3> rgb{with({{100, 50}, {250, 50}}), with({{0, 50}, {150, 50}}),
                                     with({{0, 50}, {150, 50}})};
  const doc::Levels tone = auto_levels_from_histograms(rgb, "tone");
  EXPECT_EQ(tone.per_channel[0].in_black, 100.0f / 255.0f);
  EXPECT_EQ(tone.per_channel[1].in_white, 150.0f / 255.0f);
  const doc::Levels contrast = auto_levels_from_histograms(rgb, "contrast");
  for (const auto& ch : contrast.per_channel) {
    EXPECT_EQ(ch.in_black, 0.0f);
    EXPECT_EQ(ch.in_white, 250.0f / 255.0f);
    EXPECT_EQ(ch.gamma, 1.0f);
  }
  EXPECT_TRUE(contrast.master.is_identity());
  const doc::Levels color = auto_levels_from_histograms(rgb, "color");
  for (const auto& ch : color.per_channel) {
    EXPECT_GE(ch.gamma, 0.1f);
    EXPECT_LE(ch.gamma, 9.99f);
  }
  // Empty histograms: identity everywhere, also in Auto Color.
  const doc::Levels empty = auto_levels_from_histograms({}, "color");
  for (const auto& ch : empty.per_channel) EXPECT_TRUE(ch.is_identity());
}

}  // namespace
}  // namespace qv::edit::auto_levels_test
