/*
 * Exercises hue/saturation and selective colour edits, mostly by pushing a single opaque pixel
 * through the general adjustment entry point and comparing its RGB. Where one pixel would hide the
 * shape of a hue range, the per-hue tables are built and read directly: 4095 steps span the full
 * circle, so a hue in degrees becomes an index by h / 360 * 4095. Selective colour is mostly
 * called directly, with its weights inferred from which pixels move.
 */
#include "compose/hue_sat.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "compose/adjust.hpp"

namespace qv::compose::hue_sat_test {
namespace {

using Rgb = std::array<float, 3>;

Rgb run(const doc::Adjustment& adj, Rgb c) {
  RgbaBuffer buf(geom::Rect{0, 0, 1, 1});
  buf.pixels = {c[0], c[1], c[2], 1};
  apply_adjustment(adj, buf, false, 2.2f, false, 0);
  return {buf.pixels[0], buf.pixels[1], buf.pixels[2]};
}

void expect_rgb(Rgb got, Rgb want, float tol = 1e-5f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "channel " << k;
}

// Clears the edits of each range but keeps its bounds, so that only what a test sets afterwards
// can change a pixel.
doc::HueSaturation no_ranges() {
  doc::HueSaturation hs;
  for (auto& r : hs.ranges) r.hue = r.saturation = r.lightness = 0;
  return hs;
}

TEST(HueSaturation, GlobalEdits) {
  doc::HueSaturation hs = no_ranges();
  expect_rgb(run(hs, {0.8f, 0.3f, 0.1f}), {0.8f, 0.3f, 0.1f});  // all zero: HSL round trip only
  hs.hue = 120;
  expect_rgb(run(hs, {1, 0, 0}), {0, 1, 0});
  hs.hue = -120;
  expect_rgb(run(hs, {1, 0, 0}), {0, 0, 1});
  hs = no_ranges();
  hs.saturation = -100;
  expect_rgb(run(hs, {1, 0, 0}), {0.5f, 0.5f, 0.5f});
  hs = no_ranges();
  // Positive lightness moves each channel that share of the way to white, 0.2 + 0.5 * 0.8 = 0.6;
  // negative lightness scales towards black, 0.2 * 0.5 = 0.1.
  hs.lightness = 50;
  expect_rgb(run(hs, {0.2f, 0.4f, 0.6f}), {0.6f, 0.7f, 0.8f});
  hs.lightness = -50;
  expect_rgb(run(hs, {0.2f, 0.4f, 0.6f}), {0.1f, 0.2f, 0.3f});
}

TEST(HueSaturation, ColorizeIgnoresRangesAndNeverGivesGrey) {
  doc::HueSaturation hs;
  hs.colorize = true;
  hs.hue = 240;
  hs.ranges[0].hue = 90;  // ignored
  const Rgb out = run(hs, {0.5f, 0.5f, 0.5f});
  // Saturation 0 becomes 0.25: hsl(240°, 0.25, 0.5).
  expect_rgb(out, {0.375f, 0.375f, 0.625f});
}

TEST(HueSaturation, RangesActOnTheirHuesOnly) {
  doc::HueSaturation hs = no_ranges();
  hs.ranges[0].bounds = {345, 15, 45, 75};  // crosses 0°: in from 345° to 15°, full to 45°, out to 75°
  hs.ranges[0].saturation = -100;
  expect_rgb(run(hs, {1, 0.5f, 0}), {0.5f, 0.5f, 0.5f});  // 30°: full weight
  expect_rgb(run(hs, {0, 1, 1}), {0, 1, 1});              // 180°: none
  expect_rgb(run(hs, {0.4f, 0.4f, 0.4f}), {0.4f, 0.4f, 0.4f});  // grey: chroma weight 0
  // Reds on both sides of 0° are reached, more the closer they are to the full span.
  const Rgb at350 = run(hs, {1, 0, 1.0f / 6}), at10 = run(hs, {1, 1.0f / 6, 0});
  // The ramp in is 30° wide, so 350° has weight 5/30 and 10° has 25/30. The stronger weight must
  // leave the smaller spread between largest and smallest channel.
  EXPECT_LT(at350[0], 1.0f);
  EXPECT_LT(at10[0] - at10[2], at350[0] - at350[1]);

  const HueRangeTables t = build_hue_range_tables(hs.ranges);
  EXPECT_NEAR(t.saturation[0], -0.5f, 1e-6f);                                   // 0°: half way in
  // The index 682.5 truncates to 682, just under 60°, hence the wider tolerance.
  EXPECT_NEAR(t.saturation[static_cast<size_t>(60.0f / 360 * 4095)], -0.5f, 3e-3f);  // 60°: half way out
  EXPECT_EQ(t.saturation[2048], 0.0f);

  // b1 = b0: full weight from b0 on.
  doc::HueRange step;
  step.bounds = {90, 90, 120, 150};
  step.hue = 10;
  const HueRangeTables s = build_hue_range_tables(std::array<doc::HueRange, 1>{step});
  // 90° falls at 1023.75, so rounding up picks the first entry past the step; 89° truncates to
  // 1012, before it. Hue edits stay in degrees here, whereas saturation is stored as a fraction.
  EXPECT_FLOAT_EQ(s.hue[static_cast<size_t>(std::ceil(90.0f / 360 * 4095))], 10.0f);
  EXPECT_FLOAT_EQ(s.hue[static_cast<size_t>(89.0f / 360 * 4095)], 0.0f);
}

TEST(HueSaturation, NonFiniteBoundsAddNothingAndStayFinite) {
  doc::HueRange r;
  r.bounds = {NAN, 10, INFINITY, 20};
  r.hue = 30;
  doc::HueRange q;
  q.bounds = {0, NAN, 40, 60};
  q.lightness = 50;
  const HueRangeTables t = build_hue_range_tables(std::array<doc::HueRange, 2>{r, q});
  for (size_t i = 0; i < t.hue.size(); ++i) {
    ASSERT_TRUE(std::isfinite(t.hue[i]) && std::isfinite(t.lightness[i])) << i;
    // Only the first range sets a hue, so exact zeros show that its broken bounds gave it no
    // weight.
    EXPECT_EQ(t.hue[i], 0.0f);
  }
}

TEST(SelectiveColor, EachColourFallsInItsOwnRange) {
  // Only the expected range is weighted: that range alone moves the pixel.
  struct Case {
    Rgb colour;
    int range;
  } cases[] = {{{1, 0, 0}, 0}, {{0.5f, 0.5f, 0.5f}, 7}, {{1, 1, 1}, 6}, {{0, 0, 0}, 8}, {{0, 0, 1}, 4}};
  for (const Case& c : cases) {
    for (int k = 0; k < 9; ++k) {
      std::array<std::array<float, 4>, 9> ranges{};
      // Black can only move up, everything else down.
      const float v = c.range == 8 ? -50.0f : 50.0f;
      ranges[k] = {v, v, v, v};
      const Rgb out = selective_color(c.colour[0], c.colour[1], c.colour[2], false, ranges);
      // Exact comparison is intended: a range with no weight must return the colour bit for bit.
      const bool moved = out != c.colour;
      EXPECT_EQ(moved, k == c.range) << "colour " << c.range << " range " << k;
    }
  }
}

TEST(SelectiveColor, RelativeNeverLowersAFullChannel) {
  std::array<std::array<float, 4>, 9> ranges{};
  for (auto& r : ranges) r = {100, 100, 100, 100};
  const Rgb rel = selective_color(1, 0.6f, 0.2f, true, ranges);
  EXPECT_EQ(rel[0], 1.0f);
  EXPECT_LT(rel[1], 0.6f);
  const Rgb abs = selective_color(1, 0.6f, 0.2f, false, ranges);
  EXPECT_LT(abs[0], 1.0f);
  doc::SelectiveColor sc;
  sc.relative = false;
  // Full cyan on the reds range takes all the red out of pure red, leaving black.
  sc.adjustments[0] = {100, 0, 0, 0};
  expect_rgb(run(sc, {1, 0, 0}), {0, 0, 0});
}

}  // namespace
}  // namespace qv::compose::hue_sat_test
