/*
 * Pins the numeric behaviour of the adjustment settings and of the helpers that evaluate them: hue
 * range bounds, levels, curves, colour lookup tables and default values. Inputs are chosen so that
 * a wrong order of steps gives a different number, as with levels, which run master before
 * channel, and curves, which run channel before master. Degenerate and non-finite inputs are
 * covered too, since these must still give usable values.
 */
#include "doc/adjustment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::doc::adjustment_test {
namespace {

// Bounds come back as a rising sequence that starts in the half-open turn around zero: 315 and 345
// become -45 and -15 so that they sit below 15 and 45. In the disordered row 200 becomes -160, and
// the last two bounds stop at 199, which is 359 above the first, so the range stays short of a
// full turn.
TEST(HueBounds, Normalises) {
  struct Case {
    std::array<float, 4> in, out;
  } cases[] = {
      {{315, 345, 15, 45}, {-45, -15, 15, 45}},
      {{15, 45, 75, 105}, {15, 45, 75, 105}},
      {{200, 100, 50, 10}, {-160, 100, 199, 199}},
      {{-45, -15, 15, 45}, {-45, -15, 15, 45}},
  };
  for (const auto& c : cases) {
    auto r = normalize_hue_bounds(c.in);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], c.out[i]) << c.in[0] << " bound " << i;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One non-finite bound discards all four, and the result is the range around red at zero degrees
  // rather than a partly repaired one.
  EXPECT_EQ(normalize_hue_bounds({15, nan, 75, 105}), (std::array<float, 4>{-45, -15, 15, 45}));
  EXPECT_EQ(normalize_hue_bounds({15, 45, 75, inf}), (std::array<float, 4>{-45, -15, 15, 45}));
}

TEST(Levels, MasterThenChannelAndSpaceRules) {
  Levels lv;
  // The fields run in_black, in_white, gamma, out_black, out_white, so this halves the output. Red
  // then stretches 0..0.5 to 0..1, which brings 0.5 back to 1.0; with the two steps swapped the
  // result would be 0.5.
  lv.master = {0, 1, 1, 0, 0.5f};
  lv.per_channel[0] = {0, 0.5f, 1, 0, 1};
  EXPECT_FLOAT_EQ(apply_levels(lv, 0, 1.0f), 1.0f);  // master gives 0.5, red then 1.0
  EXPECT_FLOAT_EQ(apply_levels(lv, 1, 1.0f), 0.5f);  // green: master only

  Levels lab;
  lab.space = ChannelSpace::Lab;
  lab.master = {0, 1, 1, 0, 0.5f};
  // In Lab the master is skipped for the three channels, so 0.8 comes back unchanged instead of as
  // 0.4.
  for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(apply_levels(lab, ch, 0.8f), 0.8f);

  Levels rgb;
  rgb.black = {0.5f, 1, 1, 0, 1};
  EXPECT_FLOAT_EQ(apply_levels(rgb, 3, 0.6f), 0.6f);  // black has no effect outside Cmyk
  rgb.space = ChannelSpace::Cmyk;
  // Once the space is Cmyk the black channel applies: (0.6 - 0.5) / (1 - 0.5) = 0.2.
  EXPECT_NEAR(apply_levels(rgb, 3, 0.6f), 0.2f, 1e-6);
}

TEST(Levels, ChannelMapping) {
  LevelsChannel id;
  for (float x : {0.0f, 0.25f, 1.0f}) EXPECT_FLOAT_EQ(apply_levels_channel(id, x), x);
  // gamma 2 is bounded by the line v * 2^g * 0.93 near black: smaller than the plain power curve.
  LevelsChannel g2{0, 1, 2, 0, 1};
  // The plain power curve would give 0.1 here, while the line gives 0.01 * 4 * 0.93 = 0.0372. At
  // 0.81 the line lies far above the curve, so the square root 0.9 stands.
  const float v = 0.01f;
  EXPECT_LT(apply_levels_channel(g2, v), std::sqrt(v));
  EXPECT_LE(apply_levels_channel(g2, v), v * 4 * 0.93f + 1e-6f);
  EXPECT_NEAR(apply_levels_channel(g2, 0.81f), 0.9f, 1e-3);
  // Degenerate input range does not divide by zero; NaN input stays finite.
  LevelsChannel flat{0.5f, 0.5f, 1, 0, 1};
  EXPECT_FLOAT_EQ(apply_levels_channel(flat, 0.6f), 1.0f);
  EXPECT_TRUE(std::isfinite(apply_levels_channel(id, std::numeric_limits<float>::quiet_NaN())));
}

TEST(Curves, IdentityShapesAndOrder) {
  // An empty curve and a single point define no usable shape, so both must act as the identity,
  // even though the lone point maps 0.3 to 0.9.
  for (const Curve& c : {identity_curve(), Curve{}, Curve{{0.3f, 0.9f}}}) {
    CurveSpline s(c);
    for (float x : {0.0f, 0.2f, 0.7f, 1.0f}) EXPECT_NEAR(s(x), x, 1e-6);
  }
  Curves cv;
  cv.master = {{0, 0}, {1, 0.5f}};
  // Red ends at input 0.5 and stays flat at 1 from there, so the channel gives 1.0 and the master
  // halves it. Master first would give 0.5 and then 1.0.
  cv.per_channel[0] = {{0, 0}, {0.5f, 1}};
  EXPECT_FLOAT_EQ(apply_curves(cv, 0, 1.0f), 0.5f);  // red gives 1.0, master then 0.5
}

TEST(Curves, SplineThroughPointsClampedAndSorted) {
  // Unsorted input with a near-duplicate: sorted, duplicate dropped, passes through the points.
  CurveSpline s({{1, 1}, {0, 0}, {0.5f, 0.8f}, {0.5000001f, 0.1f}});
  EXPECT_NEAR(s(0.5f), 0.8f, 1e-6);
  EXPECT_NEAR(s(0.0f), 0.0f, 1e-6);
  EXPECT_NEAR(s(1.0f), 1.0f, 1e-6);
  // The straight line from (0, 0) to (0.5, 0.8) passes through 0.4 at this input.
  EXPECT_GT(s(0.25f), 0.4f);  // bulges above the chord (natural spline)
  // Outside the first/last input: flat; results clamped to 0..1.
  CurveSpline t({{0.2f, 0.3f}, {0.4f, 1.0f}, {0.6f, 0.0f}, {0.8f, 0.6f}});
  EXPECT_FLOAT_EQ(t(0.0f), 0.3f);
  EXPECT_FLOAT_EQ(t(1.0f), 0.6f);
  // The points swing from 1.0 to 0.0 between neighbours, where a smooth spline can overshoot, so
  // the whole range is sampled to check the clamp.
  for (int i = 0; i <= 100; ++i) {
    float y = t(i / 100.0f);
    EXPECT_GE(y, 0.0f);
    EXPECT_LE(y, 1.0f);
  }
}

TEST(ColorLookup, UsableOnlyWithFullTable) {
  ColorLookup cl;
  EXPECT_FALSE(color_lookup_usable(cl));
  // Three floats do fill a table of size 1, yet it is refused: interpolation needs at least two
  // entries along an axis.
  cl.size = 1;
  cl.lut = std::make_shared<std::vector<float>>(3, 0.0f);
  EXPECT_FALSE(color_lookup_usable(cl));
  // Size 2 needs 2 * 2 * 2 entries of three floats, 24 in all, so 23 falls one short.
  cl.size = 2;
  cl.lut = std::make_shared<std::vector<float>>(23, 0.0f);
  EXPECT_FALSE(color_lookup_usable(cl));
  cl.lut = std::make_shared<std::vector<float>>(24, 0.0f);
  EXPECT_TRUE(color_lookup_usable(cl));
  cl.size = 0xFFFFFFFFu;  // size^3 * 3 overflows 64 bits: never usable
  EXPECT_FALSE(color_lookup_usable(cl));
}

TEST(Adjustment, InitialValuesAndKindOrder) {
  // The level is an 8-bit step, about 0.50196, and the exact comparisons keep it from being
  // rounded to one half.
  EXPECT_EQ(Threshold{}.level, 128.0f / 255.0f);
  EXPECT_NE(Threshold{}.level, 0.5f);
  EXPECT_EQ(HueSaturation{}.ranges[0].bounds, (std::array<float, 4>{-45, -15, 15, 45}));
  EXPECT_EQ(HueSaturation{}.ranges[5].bounds, (std::array<float, 4>{255, 285, 315, 345}));
  EXPECT_EQ(Curves{}.per_channel[2], identity_curve());
  EXPECT_TRUE(Levels{}.per_channel[1].is_identity());
  EXPECT_EQ(Adjustment{Unsupported{}}.index(), 16u);
  EXPECT_STREQ(adjustment_kind_name(Adjustment{Posterize{}}.index()), "Posterize");
  EXPECT_EQ(channel_space_for_mode(raster::ColorMode::Duotone), ChannelSpace::Rgb);
  EXPECT_EQ(channel_space_for_mode(raster::ColorMode::Lab), ChannelSpace::Lab);
}

}  // namespace
}  // namespace qv::doc::adjustment_test
