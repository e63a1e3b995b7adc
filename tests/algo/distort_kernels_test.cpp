// Twirl, Pinch, Spherize, Wave, Ripple and Polar Coordinates. A source whose channels are its own pixel
// centre coordinates (bilinear sampling reproduces a linear ramp) shows where each output pixel was
// sampled, so the mappings are checked as positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "kernel_tiles_fixture.hpp"

namespace qv::algo::distort_kernels_test {
namespace {

using geom::Rect;
using raster::ColorMode;
using testing::at;
using testing::region_of;

// A power of two, so dividing by it and multiplying back loses nothing in float. It also keeps the
// ramps below 1: the widest bounds here, 200 pixels, reach 199.5 / 1024 = 0.195.
constexpr float kScale = 1024.0f;

// Channels x + 0.5 and y + 0.5 (scaled), then an opaque alpha.
SourceRegion position_ramp(const Rect& rect) {
  return region_of(rect, 3, [](int32_t x, int32_t y, uint32_t c) {
    if (c == 2) return 1.0f;
    return (static_cast<float>(c == 0 ? x : y) + 0.5f) / kScale;
  });
}

// A source position in image pixels where pixel centres lie at half values, so pixel 70 read
// unmoved gives 70.5.
struct Sampled {
  double x, y;
};

// Undoes kScale on the first two channels. It holds only for three-channel output made from
// position_ramp, and only where no sample was cleared, wrapped or clamped at an edge.
Sampled sampled_at(const Samples& out, const Rect& tile, int32_t x, int32_t y) {
  return {at(out, tile, 3, x, y, 0) * double{kScale}, at(out, tile, 3, x, y, 1) * double{kScale}};
}

// Bounds 101 x 81: centre (50.5, 40.5), the centre of pixel (50, 40); radius 40.5.
const Rect kBounds{0, 0, 101, 81};
// The last field says that the samples carry alpha, which makes four channels in RGB; the
// three-channel ramps need a context with false there.
const FilterContext kCtx{kBounds, ColorMode::Rgb, true};
constexpr double kCx = 50.5, kCy = 40.5, kR = 40.5;

// Output pixel -> expected source position, for pixels well inside the bounds.
using Expected = std::function<Sampled(double px, double py)>;

void expect_positions(const Samples& out, const Expected& want, const char* what) {
  // Distances from the centre run from 9.2 pixels at (44, 47) to 37.2 at (80, 62), so every point
  // lies inside the radius of 40.5 and none on the centre. Some sit on an axis, the others off
  // both.
  const int32_t points[][2] = {{70, 40}, {50, 20}, {35, 55}, {62, 31},
                               {44, 47}, {80, 62}, {20, 40}, {55, 12}};
  for (const auto& p : points) {
    const Sampled got = sampled_at(out, kBounds, p[0], p[1]);
    const Sampled w = want(p[0] + 0.5, p[1] + 0.5);
    EXPECT_NEAR(got.x, w.x, 2e-3) << what << " at " << p[0] << "," << p[1];
    EXPECT_NEAR(got.y, w.y, 2e-3) << what << " at " << p[0] << "," << p[1];
  }
}

TEST(Distort, NeutralSettingsReturnTheSourceExactly) {
  const Rect bounds{0, 0, 40, 30};
  const FilterContext ctx{bounds, ColorMode::Rgb, true};
  const SourceRegion in = region_of(bounds, 4, [](int32_t x, int32_t y, uint32_t c) {
    return testing::noise(x, y, c);  // alpha varies too
  });
  const Samples src = crop_region(in, bounds);
  // The sample vectors are compared for equality, so a neutral setting may not lose even one
  // rounding step to resampling or alpha weighting.
  EXPECT_EQ(apply_twirl(in, bounds, ctx, 0.0f), src);
  EXPECT_EQ(apply_pinch(in, bounds, ctx, 0.0f), src);
  for (SpherizeMode m : {SpherizeMode::Normal, SpherizeMode::HorizontalOnly, SpherizeMode::VerticalOnly})
    EXPECT_EQ(apply_spherize(in, bounds, ctx, 0.0f, m), src);
  EXPECT_EQ(apply_ripple(in, bounds, ctx, 0.0f, RippleSize::Small), src);
}

TEST(Distort, CentreAndPixelsBeyondTheRadiusStay) {
  const SourceRegion in =
      region_of(kBounds, 4, [](int32_t x, int32_t y, uint32_t c) { return testing::noise(x, y, c); });
  const Samples src = crop_region(in, kBounds);
  const std::vector<std::pair<const char*, Samples>> runs = {
      {"twirl", apply_twirl(in, kBounds, kCtx, 300.0f)},
      {"pinch", apply_pinch(in, kBounds, kCtx, 80.0f)},
      {"spherize", apply_spherize(in, kBounds, kCtx, -100.0f, SpherizeMode::Normal)},
  };
  for (const auto& [name, out] : runs) {
    SCOPED_TRACE(name);
    // Counts the changed pixels inside the circle; without it a kernel that returned its source
    // untouched would pass.
    size_t moved_inside = 0;
    for (int32_t y = 0; y < 81; ++y)
      for (int32_t x = 0; x < 101; ++x) {
        const double d = std::hypot(x + 0.5 - kCx, y + 0.5 - kCy);
        bool same = true;
        for (uint32_t c = 0; c < 4; ++c) same &= at(out, kBounds, 4, x, y, c) == at(src, kBounds, 4, x, y, c);
        // The exact test for 0 works because 50 + 0.5 - 50.5 has no rounding. The rim itself, d
        // equal to the radius, counts as outside.
        if (d == 0 || d >= kR) {
          EXPECT_TRUE(same) << x << "," << y;
        } else {
          moved_inside += !same;
        }
      }
    // The circle covers about pi * 40.5² = 5153 pixels, so most of them must have changed.
    EXPECT_GT(moved_inside, 4000u);
  }
}

TEST(Distort, TwirlPinchAndSpherizeSamplePositions) {
  const SourceRegion in = position_ramp(kBounds);
  // No alpha here: the ramp has three channels, and its constant third one passes as a colour.
  const FilterContext ctx{kBounds, ColorMode::Rgb, false};
  // Builds the expected mapping from a function of the distance as a share of the radius, 0 to 1.
  // The inner lambda captures the function pointer by value, so it stays valid after this call
  // returns.
  auto radial = [](double scale_of_distance(double)) {
    return [scale_of_distance](double px, double py) {
      const double dx = px - kCx, dy = py - kCy, d = std::hypot(dx, dy);
      if (d == 0 || d >= kR) return Sampled{px, py};
      // Pixel (70, 40) has d = 20 and a share of 0.494. Pinch +50 turns that into 0.494^0.75 =
      // 0.589, or 23.9 pixels, so the source x is 74.4. The check above keeps d = 0 out of this
      // division.
      const double s = scale_of_distance(d / kR) * kR / d;
      return Sampled{kCx + dx * s, kCy + dy * s};
    };
  };
  expect_positions(
      apply_twirl(in, kBounds, ctx, 90.0f),
      [](double px, double py) {
        const double dx = px - kCx, dy = py - kCy, d = std::hypot(dx, dy);
        if (d >= kR) return Sampled{px, py};
        // The angle is the full 90 degrees at the centre and falls linearly to 0 at the radius.
        // Pixel (70, 40) turns by 45.6 degrees and reads near (64.5, 54.8), still 20 pixels from
        // the centre.
        const double t = (1 - d / kR) * std::numbers::pi / 2;
        return Sampled{kCx + dx * std::cos(t) - dy * std::sin(t), kCy + dx * std::sin(t) + dy * std::cos(t)};
      },
      "twirl 90");
  // Pinch +50: exponent 0.75, samples from farther out; -100: exponent 1.5.
  expect_positions(apply_pinch(in, kBounds, ctx, 50.0f), radial([](double t) { return std::pow(t, 0.75); }),
                   "pinch 50");
  expect_positions(apply_pinch(in, kBounds, ctx, -100.0f), radial([](double t) { return std::pow(t, 1.5); }),
                   "pinch -100");
  // Spherize +100 goes through asin and -100 through sin: not mirror images of each other.
  expect_positions(apply_spherize(in, kBounds, ctx, 100.0f, SpherizeMode::Normal),
                   radial([](double t) { return std::asin(t) * 2 / std::numbers::pi; }), "spherize 100");
  // At 20 pixels from the centre, +100 reads from 13.3 pixels and -100 from 28.4.
  expect_positions(apply_spherize(in, kBounds, ctx, -100.0f, SpherizeMode::Normal),
                   radial([](double t) { return std::sin(t * std::numbers::pi / 2); }), "spherize -100");
  // Amounts in between blend linearly with the unmoved distance: 20 and 13.3 pixels give 16.7 at
  // +50.
  expect_positions(apply_spherize(in, kBounds, ctx, 50.0f, SpherizeMode::Normal),
                   radial([](double t) { return (std::asin(t) * 2 / std::numbers::pi - t) * 0.5 + t; }),
                   "spherize 50");
  // One-axis modes measure against half the width or height.
  expect_positions(
      apply_spherize(in, kBounds, ctx, 100.0f, SpherizeMode::HorizontalOnly),
      [](double px, double py) {
        // The absolute value keeps asin's argument between 0 and 1, and copysign restores the
        // side. Pixel (80, 62) has t = 0.594 and reads x = 70.95 with y unchanged.
        const double dx = px - kCx, t = std::abs(dx) / 50.5;
        return Sampled{kCx + std::copysign(std::asin(t) * 2 / std::numbers::pi * 50.5, dx), py};
      },
      "spherize horizontal");
  expect_positions(
      apply_spherize(in, kBounds, ctx, -100.0f, SpherizeMode::VerticalOnly),
      [](double px, double py) {
        const double dy = py - kCy, t = std::abs(dy) / 40.5;
        return Sampled{px, kCy + std::copysign(std::sin(t * std::numbers::pi / 2) * 40.5, dy)};
      },
      "spherize vertical");
}

TEST(Distort, RippleSamplePositions) {
  // The origin is not zero, so the test shows that the waves' phase counts from the bounds'
  // corner; hence the 20 and 10 subtracted below.
  const Rect bounds{10, 20, 110, 100};
  const SourceRegion in = position_ramp(bounds);
  const FilterContext ctx{bounds, ColorMode::Rgb, false};
  struct Case {
    float amount;
    RippleSize size;
    double wavelength;
  } cases[] = {{100, RippleSize::Medium, 16}, {-250, RippleSize::Small, 8}, {400, RippleSize::Large, 32}};
  for (const Case& c : cases) {
    const Samples out = apply_ripple(in, bounds, ctx, c.amount, c.size);
    // An eighth of the wavelength at 100 %: the cases shift by up to 2, 2.5 and 16 pixels, the
    // second with its sign reversed.
    const double a = c.amount / 100.0 * c.wavelength * 0.125;
    // Even a 16-pixel shift keeps these samples inside the bounds, so edge handling plays no part.
    // Steps of 3 and 5 share no factor with the wavelengths and so meet many phases.
    for (int32_t y = 40; y < 80; y += 3)
      for (int32_t x = 40; x < 80; x += 5) {
        const double px = x + 0.5, py = y + 0.5;
        const Sampled got = sampled_at(out, bounds, x, y);
        // The row sets the horizontal shift and the column the vertical one.
        EXPECT_NEAR(got.x, px + a * std::sin((py - 20) * 2 * std::numbers::pi / c.wavelength), 2e-3);
        EXPECT_NEAR(got.y, py + a * std::sin((px - 10) * 2 * std::numbers::pi / c.wavelength), 2e-3);
      }
  }
}

TEST(Wave, SeededGeneratorsAndTheirLimits) {
  const Rect bounds{0, 0, 200, 160};
  const FilterContext ctx{bounds, ColorMode::Rgb, false};
  const SourceRegion in = position_ramp(bounds);
  WaveParams p;
  p.seed = 11;
  const Samples a = apply_wave(in, bounds, ctx, p);
  EXPECT_EQ(apply_wave(in, bounds, ctx, p), a);
  p.seed = 12;
  EXPECT_NE(apply_wave(in, bounds, ctx, p), a);

  // The generator count is held to 1..64: 0 acts as 1, and 500 as 64. The seed stays at 12
  // throughout, so only the count could make a difference.
  p.generators = 0;
  const Samples zero = apply_wave(in, bounds, ctx, p);
  p.generators = 1;
  EXPECT_EQ(apply_wave(in, bounds, ctx, p), zero);
  p.generators = 500;
  const Samples many = apply_wave(in, bounds, ctx, p);
  p.generators = 64;
  EXPECT_EQ(apply_wave(in, bounds, ctx, p), many);

  // A minimum above its maximum: every generator has wavelength 50, so the horizontal shift repeats every
  // 50 rows and the vertical one every 50 columns; the amplitude is 4 at most.
  p.generators = 6;
  p.wavelength_min = 50;
  p.wavelength_max = 20;
  p.amplitude_min = 4;
  p.amplitude_max = 4;
  const Samples periodic = apply_wave(in, bounds, ctx, p);
  for (int32_t y = 30; y < 80; y += 7) {
    const Sampled s0 = sampled_at(periodic, bounds, 100, y), s1 = sampled_at(periodic, bounds, 100, y + 50);
    EXPECT_NEAR(s0.x - 100.5, s1.x - 100.5, 2e-3) << y;
    // Holds with six generators of amplitude 4, so their shifts share that amplitude and do not
    // add up to 24.
    EXPECT_LE(std::abs(s0.x - 100.5), 4.0 + 1e-3);
  }
  for (int32_t x = 30; x < 100; x += 9) {
    const Sampled s0 = sampled_at(periodic, bounds, x, 60), s1 = sampled_at(periodic, bounds, x + 50, 60);
    EXPECT_NEAR(s0.y - 60.5, s1.y - 60.5, 2e-3) << x;
  }
}

TEST(Wave, UndefinedAreasAtTheEdge) {
  const Rect bounds{0, 0, 120, 90};
  const FilterContext ctx{bounds, ColorMode::Grayscale, true};
  // Grey x / 120, opaque.
  const SourceRegion in = region_of(bounds, 2, [](int32_t x, int32_t, uint32_t c) {
    // The ramp tells the edges apart: grey is 0 in the first column and 119 / 120 = 0.99 in the
    // last.
    return c == 1 ? 1.0f : static_cast<float>(x) / 120.0f;
  });
  WaveParams p;
  p.generators = 1;
  p.amplitude_min = p.amplitude_max = 20;
  p.wavelength_min = p.wavelength_max = 40;
  size_t cleared = 0, wrapped = 0, repeated = 0;
  p.undefined = UndefinedAreas::Transparent;
  const Samples clear = apply_wave(in, bounds, ctx, p);
  p.undefined = UndefinedAreas::Wrap;
  const Samples wrap = apply_wave(in, bounds, ctx, p);
  p.undefined = UndefinedAreas::Repeat;
  const Samples repeat = apply_wave(in, bounds, ctx, p);
  // Rows 25..64 shift vertically by 20 pixels at most and so stay inside the bounds.
  for (int32_t y = 25; y < 65; ++y) {
    // Column 0 samples left of the bounds wherever the shift is below -1.5 pixels.
    const bool left_out = at(clear, bounds, 2, 0, y, 1) == 0.0f;
    if (left_out) {
      ++cleared;
      EXPECT_EQ(at(clear, bounds, 2, 0, y, 0), 0.0f);
      // A shift of at most 20 pixels to the left wraps to column 100 or later, where grey is at
      // least 100 / 120 = 0.83.
      wrapped += at(wrap, bounds, 2, 0, y, 0) > 0.5f;  // from the right-hand side
      // Repeating column 0 gives grey 0, as clearing does, so only the alpha of 1 tells the two
      // apart.
      repeated += at(repeat, bounds, 2, 0, y, 0) == 0.0f && at(repeat, bounds, 2, 0, y, 1) == 1.0f;
    }
    EXPECT_EQ(at(wrap, bounds, 2, 0, y, 1), 1.0f);
    EXPECT_EQ(at(clear, bounds, 2, 60, y, 1), 1.0f);  // the middle never leaves the bounds
  }
  // Without a minimum, the two equalities below would also hold with no row sampled outside, as 0
  // = 0.
  EXPECT_GT(cleared, 5u);
  EXPECT_EQ(wrapped, cleared);
  EXPECT_EQ(repeated, cleared);
}

TEST(PolarCoordinates, CornersClearAndARoundTripComesBack) {
  const Rect bounds{0, 0, 128, 128};
  const FilterContext ctx{bounds, ColorMode::Grayscale, true};
  const testing::Pattern smooth = [](int32_t x, int32_t y, uint32_t c) {
    if (c == 1) return 1.0f;
    return 0.5f + 0.4f * std::sin(static_cast<float>(x) / 20.0f) * std::cos(static_cast<float>(y) / 15.0f);
  };
  const SourceRegion in = region_of(bounds, 2, smooth);
  const Samples polar = apply_polar_coordinates(in, bounds, ctx, false);
  // The last point, (5, 3), is no corner but lies 84 pixels from the centre, well beyond the
  // inscribed circle's radius of 64.
  for (auto [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}, {5, 3}}) {
    EXPECT_EQ(at(polar, bounds, 2, x, y, 0), 0.0f);
    EXPECT_EQ(at(polar, bounds, 2, x, y, 1), 0.0f);
  }
  // Straight up from the centre is angle 0: the first source column, read from the top row outwards.
  EXPECT_NEAR(at(polar, bounds, 2, 64, 10, 0), smooth(0, 109, 0), 0.05f);

  // The polar image becomes the source of the inverse conversion, under the same bounds and
  // channel count.
  const SourceRegion middle{polar, bounds, 2};
  const Samples back = apply_polar_coordinates(middle, bounds, ctx, true);
  float worst = 0.0f;
  // The borders are left out because detail is lost there. The top rows shrink to tiny circles
  // (row 10 to a radius of about 5 pixels, some 33 pixels around for 128 columns), the bottom rows
  // touch the cleared corners, and the side columns meet at the angle's seam.
  for (int32_t y = 10; y < 110; ++y)
    for (int32_t x = 6; x < 122; ++x)
      worst = std::max(worst, std::abs(at(back, bounds, 2, x, y, 0) - smooth(x, y, 0)));
  // Two resamplings blur the pattern a little; the limit is a tenth of its 0.4 amplitude.
  EXPECT_LT(worst, 0.04f);
}

}  // namespace
}  // namespace qv::algo::distort_kernels_test
