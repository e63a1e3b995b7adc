/*
 * Checks how a gradient with midpoints, smoothness and an interpolation method is turned into
 * plain colour stops. bake_gradient_stops either hands the source stops back untouched or replaces
 * them with evenly spaced samples, and the tests cover that choice first and the sampled colours
 * after it. Sample i lies at i / 96, so a test picks an index to look at a chosen position, such
 * as 48 for the middle. Expected colours are worked out by hand or compared between two bakes that
 * differ in one setting.
 */
#include "io/psd/gradient_bake.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv::io::psd_gradient_bake_test {
namespace {

using Stops = std::vector<vector::ColorStop>;
using raster::ColorMode;

// The two alphas differ so that a test can tell which source stop a sample took its alpha from.
const color::Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
const color::Color kGreen{ColorMode::Rgb, {0, 1, 0, 0}, 0.5f};

TEST(GradientBake, PlainGradientsComeBackUnchanged) {
  // Listed out of order on purpose: when no baking is needed the stops come back in the given
  // order, not sorted.
  const Stops unsorted{{1, kRed}, {0, kGreen}};
  struct Case {
    const char* what;
    Stops stops;
    std::vector<float> midpoints;
    float smoothness;
    GradientInterpolation method;
  };
  // A single stop has nothing to interpolate towards, so it is returned even with an uneven
  // midpoint, full smoothness and the perceptual method.
  const Case cases[] = {
      {"even midpoint, classic", unsorted, {0.5f}, 0, GradientInterpolation::Classic},
      {"midpoint within tolerance", unsorted, {0.5004f}, 0, GradientInterpolation::Classic},
      {"single stop, perceptual", Stops{{0.3f, kRed}}, {0.2f}, 1, GradientInterpolation::Perceptual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bake_gradient_stops(c.stops, c.midpoints, c.smoothness, c.method), c.stops);
  }
  // The tolerance around an even midpoint lies between the two values tried: 0.5004 still counts
  // as 0.5, 0.502 does not.
  EXPECT_EQ(
      bake_gradient_stops(unsorted, std::vector<float>{0.502f}, 0, GradientInterpolation::Classic).size(),
      size_t(kBakedGradientStops));
  // Smoothness alone is enough to force sampling, with no midpoints given.
  EXPECT_EQ(bake_gradient_stops(unsorted, {}, 0.1f, GradientInterpolation::Classic).size(),
            size_t(kBakedGradientStops));
}

TEST(GradientBake, MidpointMovesTheHalfwayColour) {
  // Given out of order: sampled in location order, red at 0.
  const Stops stops{{1, kGreen}, {0, kRed}};
  const Stops baked =
      bake_gradient_stops(stops, std::vector<float>{0.75f}, 0, GradientInterpolation::Classic);
  ASSERT_EQ(baked.size(), size_t(kBakedGradientStops));
  for (int i = 0; i < kBakedGradientStops; ++i) EXPECT_EQ(baked[i].location, float(i) / 96.0f);
  EXPECT_EQ(baked.front().color.c, kRed.c);
  EXPECT_EQ(baked.back().color.c, kGreen.c);
  // The midpoint 0.75 is where the two colours mix equally, and 0.75 * 96 = 72.
  const color::Color half = baked[72].color;
  EXPECT_EQ(half.mode, ColorMode::Rgb);
  EXPECT_NEAR(half.c[0], 0.5f, 1e-5f);
  EXPECT_NEAR(half.c[1], 0.5f, 1e-5f);
  // Alpha is the nearest source stop's.
  EXPECT_EQ(baked[40].color.alpha, 1.0f);
  EXPECT_EQ(baked[60].color.alpha, 0.5f);
}

TEST(GradientBake, InterpolationSpaces) {
  const Stops stops{{0, kRed}, {1, {ColorMode::Rgb, {0, 1, 0, 0}, 1}}};
  const auto mid = [&](GradientInterpolation m) {
    return bake_gradient_stops(stops, std::vector<float>{0.5f}, 0, m)[48].color;
  };
  const color::Color perceptual = mid(GradientInterpolation::Perceptual);
  const color::Color linear = mid(GradientInterpolation::Linear);
  EXPECT_EQ(perceptual.mode, ColorMode::Rgb);
  // Mixing the encoded values directly would give 0.5 and 0.5, so a clear distance from that shows
  // the method was applied.
  EXPECT_GT(std::abs(perceptual.c[0] - 0.5f) + std::abs(perceptual.c[1] - 0.5f), 0.05f);
  // Half of each in linear light, encoded back: about 0.735 each.
  EXPECT_NEAR(linear.c[0], 0.7354f, 1e-3f);
  EXPECT_NEAR(linear.c[1], 0.7354f, 1e-3f);

  const Stops lab{{0, {ColorMode::Lab, {0.2f, 0.4f, 0.6f, 0}, 1}},
                  {1, {ColorMode::Lab, {0.8f, 0.6f, 0.4f, 0}, 1}}};
  // Lab stops are sampled even with Classic, no midpoints and no smoothness. Classic mixes them in
  // Lab and keeps that mode, whereas the perceptual method returns Rgb.
  const Stops classic = bake_gradient_stops(lab, {}, 0, GradientInterpolation::Classic);
  ASSERT_EQ(classic.size(), size_t(kBakedGradientStops));
  EXPECT_EQ(classic[48].color.mode, ColorMode::Lab);
  EXPECT_NEAR(classic[48].color.c[0], 0.5f, 1e-5f);
  EXPECT_EQ(bake_gradient_stops(lab, {}, 0, GradientInterpolation::Perceptual)[48].color.mode,
            ColorMode::Rgb);
}

TEST(GradientBake, SmoothnessBendsTheRampButKeepsItsEnds) {
  const Stops stops{{0, kRed}, {0.5f, {ColorMode::Rgb, {0, 0, 1, 0}, 1}}, {1, kGreen}};
  const Stops plain =
      bake_gradient_stops(stops, std::vector<float>{0.5f, 0.6f}, 0, GradientInterpolation::Classic);
  const Stops smooth =
      bake_gradient_stops(stops, std::vector<float>{0.5f, 0.6f}, 1, GradientInterpolation::Classic);
  EXPECT_EQ(smooth.front().color.c, plain.front().color.c);
  EXPECT_EQ(smooth[48].color.c, plain[48].color.c);  // exactly at a stop
  // Sample 12 lies at 0.125, a quarter into the first segment. The segment's middle would be a
  // poor choice, since a symmetric bend can leave it unchanged.
  EXPECT_NE(smooth[12].color.c, plain[12].color.c);
  // A smooth curve through the stops can overshoot them, so the components are checked to stay
  // within 0 to 1.
  for (const vector::ColorStop& s : smooth)
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(s.color.c[k], 0.0f);
      EXPECT_LE(s.color.c[k], 1.0f);
    }
}

TEST(GradientBake, SampleEdges) {
  const color::Color black{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  const color::Color white{ColorMode::Rgb, {1, 1, 1, 0}, 0};

  // Alpha steps at the nearest stop; a tie at t = 0.5 goes to the earlier stop.
  const Stops ramp = bake_gradient_stops(Stops{{0, black}, {1, white}}, {}, 0, GradientInterpolation::Linear);
  for (int i = 0; i < kBakedGradientStops; ++i) EXPECT_EQ(ramp[i].color.alpha, i <= 48 ? 1.0f : 0.0f) << i;

  // Perceptual black to white: the grey whose Oklab lightness is t, back in linear light as t cubed.
  const Stops grey =
      bake_gradient_stops(Stops{{0, black}, {1, white}}, {}, 0, GradientInterpolation::Perceptual);
  // The expected value is the sRGB encoding of t cubed. At i = 8, lin is about 0.0006 and takes
  // the linear branch; at i = 48 it is 0.125 and the power branch gives about 0.389.
  for (int i = 0; i < kBakedGradientStops; i += 8) {
    const float t = float(i) / 96.0f, lin = t * t * t;
    const float want = lin <= 0.0031308f ? 12.92f * lin : 1.055f * std::pow(lin, 1 / 2.4f) - 0.055f;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(grey[i].color.c[k], want, 2e-3f) << i;
  }

  // A midpoint of 0.01 counts as 0.05; stops outside 0..1 and stops at one location stay finite.
  const Stops tight = bake_gradient_stops(Stops{{0, black}, {1, white}}, std::vector<float>{0.01f}, 0,
                                          GradientInterpolation::Classic);
  const Stops clamped = bake_gradient_stops(Stops{{0, black}, {1, white}}, std::vector<float>{0.05f}, 0,
                                            GradientInterpolation::Classic);
  for (int i = 0; i < kBakedGradientStops; ++i) EXPECT_EQ(tight[i].color.c, clamped[i].color.c) << i;
  // The two stops at 0.75 form a segment of zero length, where dividing by the length would give
  // infinity or NaN. Full smoothness is on so that the curve code meets it too.
  const Stops inner = bake_gradient_stops(Stops{{0.25f, black}, {0.75f, white}, {0.75f, kRed}}, {}, 1,
                                          GradientInterpolation::Classic);
  for (int i = 0; i < kBakedGradientStops; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(inner[i].color.c[k])) << i;
  EXPECT_EQ(inner[0].color.c, black.c);  // before the first stop: its colour
  EXPECT_EQ(inner[10].color.c, black.c);
  EXPECT_EQ(inner[96].color.c, kRed.c);  // after the last: the last one's
}

}  // namespace
}  // namespace qv::io::psd_gradient_bake_test
