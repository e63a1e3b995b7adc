/*
 * Checks the gradient code stage by stage: a fill's stops become a sorted ramp, a point in a box
 * becomes a position from 0 to 1, and the ramp turns that position into RGBA with the colour not
 * multiplied by alpha. The row renderer is then held to exactly those two steps, with dithering
 * tested apart. Other tests turn stored angle, scale and offsets into a line and back, snap that
 * line to whole pixels and render whole fills. Each test builds its own gradients through the
 * small helpers, so none depends on another having run.
 */
#include "compose/gradient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::compose::gradient_test {
namespace {

using color::Color;
using vector::Fill;
using Rgba = std::array<float, 4>;

Color rgb(float r, float g, float b, float a = 1) { return {raster::ColorMode::Rgb, {r, g, b, 0}, a}; }

// With stops at 0 and 1 and neither midpoints nor opacity stops, each colour channel equals the
// position. Tests can therefore read a position straight from the red channel, at full opacity.
Fill::Gradient black_to_white() {
  Fill::Gradient g;
  g.stops = {{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}};
  return g;
}

// Dereferences the result unchecked, so the fill must be a gradient. One without stops is fine,
// since it still yields a ramp.
GradientRamp ramp_of(const Fill::Gradient& g) { return *gradient_ramp(Fill(g)); }

// Uses EXPECT rather than ASSERT, so one failure still reports the remaining components.
void expect_rgba(Rgba got, Rgba want, float tol = 1e-6f) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

TEST(GradientRamp, OnlyGradientFillsHaveARamp) {
  EXPECT_FALSE(gradient_ramp(Fill(Fill::Solid{rgb(1, 0, 0)})));
  EXPECT_FALSE(gradient_ramp(Fill(Fill::Pattern{})));
  // Without colour stops the ramp exists but gives transparent black. The opacity stops alone
  // would give 0.85 at 0.3, yet the expected alpha is 0.
  Fill::Gradient empty;
  empty.opacity_stops = {{0, 1}, {1, 0.5f}};
  expect_rgba(gradient_color_at(ramp_of(empty), 0.3f), {0, 0, 0, 0});
}

TEST(GradientRamp, ColourAtPositions) {
  // A lone stop colours every position, also those outside 0 to 1. Its own alpha of 0.5 survives
  // because there are no opacity stops.
  Fill::Gradient one;
  one.stops = {{0.4f, rgb(0.2f, 0.4f, 0.6f, 0.5f)}};
  for (float t : {-1.0f, 0.4f, 0.9f}) expect_rgba(gradient_color_at(ramp_of(one), t), {0.2f, 0.4f, 0.6f, 0.5f});

  Fill::Gradient g;
  g.stops = {{0.2f, rgb(1, 0, 0)}, {0.8f, rgb(0, 0, 1)}};
  const GradientRamp r = ramp_of(g);
  expect_rgba(gradient_color_at(r, 0.0f), {1, 0, 0, 1});  // no extrapolation
  expect_rgba(gradient_color_at(r, 1.0f), {0, 0, 1, 1});
  // Position 0.5 is 0.3 into an interval 0.6 long, so the two colours mix in equal parts.
  expect_rgba(gradient_color_at(r, 0.5f), {0.5f, 0, 0.5f, 1});
}

TEST(GradientRamp, HardEdgeAtOneLocation) {
  Fill::Gradient g;
  g.stops = {{0, rgb(0, 0, 0)}, {0.5f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {1, rgb(1, 1, 1)}};
  const GradientRamp r = ramp_of(g);
  // Exactly at the shared location the earlier stop wins. The next float above it already belongs
  // to the interval from green to white, only about 1e-7 of the way in, hence the small tolerance.
  expect_rgba(gradient_color_at(r, 0.5f), {1, 0, 0, 1});
  const Rgba after = gradient_color_at(r, std::nextafter(0.5f, 1.0f));
  EXPECT_NEAR(after[1], 1.0f, 1e-5f);
  EXPECT_NEAR(after[0], 0.0f, 1e-5f);
}

TEST(GradientRamp, MidpointsBendTheInterpolation) {
  // A midpoint is the place within an interval where the mix is half done, with a straight line on
  // either side. For midpoint 0.25, position 0.625 gives 0.5 + 0.5 * (0.625 - 0.25) / 0.75 = 0.75.
  // An empty list acts like 0.5. Midpoints 0 and 1 put the halfway point at 0.05 and 0.95, so
  // neither side of the interval shrinks to nothing.
  struct Case {
    std::vector<float> midpoints;
    float t, want;
  } cases[] = {{{}, 0.3f, 0.3f},          {{0.5f}, 0.3f, 0.3f},  {{0.25f}, 0.25f, 0.5f},
               {{0.25f}, 0.625f, 0.75f}, {{0.0f}, 0.05f, 0.5f}, {{1.0f}, 0.95f, 0.5f}};
  for (const Case& c : cases) {
    Fill::Gradient g = black_to_white();
    g.midpoints = c.midpoints;
    EXPECT_NEAR(gradient_color_at(ramp_of(g), c.t)[0], c.want, 1e-6f) << c.t;
  }
}

TEST(GradientRamp, StopsAreSortedButMidpointsStay) {
  Fill::Gradient g;
  // Midpoints belong to intervals, not to stops, so they must not be reordered along with the
  // stops. The sorted order here is black, red, white, and 0.25 still bends the black to red part.
  g.stops = {{1, rgb(1, 1, 1)}, {0, rgb(0, 0, 0)}, {0.5f, rgb(1, 0, 0)}};
  g.midpoints = {0.25f, 0.5f};  // first interval (0 .. 0.5) after sorting
  // Opacity stops are sorted too, giving 1 at the left and 0 at the right, so position 0.125 has
  // alpha 0.875. It also makes the last opacity 0, which the NaN lookup below returns with the
  // last colour, white.
  g.opacity_stops = {{1, 0.0f}, {0, 1.0f}};
  const GradientRamp r = ramp_of(g);
  ASSERT_EQ(r.color_stops.size(), 3u);
  EXPECT_EQ(r.color_stops[0].location, 0.0f);
  EXPECT_EQ(r.color_stops[2].location, 1.0f);
  const Rgba q = gradient_color_at(r, 0.125f);  // u = 0.25 in the first interval: halfway
  EXPECT_NEAR(q[0], 0.5f, 1e-6f);
  EXPECT_NEAR(q[3], 0.875f, 1e-6f);
  // NaN: last colour times last opacity.
  expect_rgba(gradient_color_at(r, std::numeric_limits<float>::quiet_NaN()), {1, 1, 1, 0});
}

// Few and many stops sort the same way: by location, NaN last, stops at one location in the fill's
// order. The ramp laid into one used before holds only the new gradient.
TEST(GradientRamp, EqualLocationsKeepTheirOrderAndAReusedRampHoldsOnlyTheNewStops) {
  for (size_t count : {5u, 40u}) {
    Fill::Gradient g;
    for (size_t i = 0; i < count; ++i) {
      // The integer division puts neighbouring stops at one location and runs from high to low, so
      // sorting has real work to do. For a count of 5 the locations are 0.4, NaN, 0.2, 0.2 and 0.
      const float location = i == 1 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>((count - i) / 2) / count;
      // Red rises with the index in the fill, so it shows afterwards which of two stops at one
      // location came first.
      g.stops.push_back({location, rgb(static_cast<float>(i) / count, 0, 0)});
    }
    g.opacity_stops = {{0.5f, 0.25f}, {0.5f, 0.75f}, {0, 1}};
    GradientRamp ramp;
    // Fills the ramp with another gradient and then with midpoints, so anything left over would
    // show up in the counts below.
    ASSERT_TRUE(gradient_ramp(Fill(Fill::Gradient{black_to_white()}), ramp));
    ramp.midpoints = {0.1f, 0.2f, 0.3f};
    ASSERT_TRUE(gradient_ramp(Fill(g), ramp));
    ASSERT_EQ(ramp.color_stops.size(), count);
    EXPECT_TRUE(ramp.midpoints.empty());
    EXPECT_TRUE(std::isnan(ramp.color_stops.back().location)) << count;
    // Stops before the last entry, which is NaN: every ordered comparison with it is false and
    // would fail the assertion.
    for (size_t i = 1; i + 1 < count; ++i) {
      const auto& a = ramp.color_stops[i - 1];
      const auto& b = ramp.color_stops[i];
      ASSERT_LE(a.location, b.location) << count << " " << i;
      if (a.location == b.location) {
        EXPECT_LT(a.r, b.r) << "fill order at one location: " << count << " " << i;
      }
    }
    ASSERT_EQ(ramp.opacity_stops.size(), 3u);
    EXPECT_EQ(ramp.opacity_stops[1].opacity, 0.25f);
    EXPECT_EQ(ramp.opacity_stops[2].opacity, 0.75f);
    EXPECT_FALSE(gradient_ramp(Fill(Fill::Solid{rgb(1, 0, 0)}), ramp));
    EXPECT_EQ(ramp.color_stops.size(), count) << "a fill that is no gradient leaves the ramp as it was";
  }
}

TEST(GradientPositionOfAPixel, ExactValuesForTheStyles) {
  const Fill::Gradient base;
  // The expected values show two ways of measuring. Linear and Reflected count from half a pixel
  // before the given point: in a box 100 wide, px 50.5 gives (50.5 - 0.5) / 100 = 0.5. Radial,
  // Angle and Diamond use the point as it stands: px 75 is 25 from the centre at 50, and 25 / 50
  // gives 0.5. A tolerance of 0 demands the exact value, as where clamping applies.
  struct Case {
    GradientStyle style;
    float angle, scale;
    geom::Rect box;
    float px, py, want, tol;
  } cases[] = {
      {GradientStyle::Linear, 0, 1, {0, 0, 100, 50}, 0.5f, 7.5f, 0.0f, 1e-6f},
      {GradientStyle::Linear, 0, 1, {0, 0, 100, 50}, 50.5f, 7.5f, 0.5f, 1e-6f},
      {GradientStyle::Linear, 0, 1, {0, 0, 100, 50}, 99.5f, 7.5f, 0.99f, 1e-6f},
      {GradientStyle::Linear, 0, 1, {20, 0, 120, 50}, 20.5f, 7.5f, 0.0f, 1e-6f},
      {GradientStyle::Linear, 90, 1, {0, 0, 30, 100}, 3.5f, 0.5f, 1.0f, 1e-5f},  // runs upwards
      {GradientStyle::Linear, 90, 1, {0, 0, 30, 100}, 3.5f, 50.5f, 0.5f, 1e-5f},
      {GradientStyle::Linear, 90, 1, {0, 0, 30, 100}, 3.5f, 99.5f, 0.01f, 1e-5f},
      // A zero-width frame is laid out one pixel wide.
      {GradientStyle::Linear, 0, 1, {10, 0, 10, 50}, 10.5f, 3.0f, 0.0f, 1e-6f},
      {GradientStyle::Linear, 0, 1, {10, 0, 10, 50}, 11.5f, 3.0f, 1.0f, 1e-6f},
      // Scale 0 acts as 0.001: a hard edge at the centre line.
      {GradientStyle::Linear, 0, 0, {0, 0, 100, 50}, 49.5f, 3.0f, 0.0f, 0},
      {GradientStyle::Linear, 0, 0, {0, 0, 100, 50}, 51.5f, 3.0f, 1.0f, 0},
      // Radial: 0 at the centre, 1 at half the radial length, beyond that 1.
      {GradientStyle::Radial, 30, 1, {0, 0, 100, 100}, 50.0f, 50.0f, 0.0f, 0},
      {GradientStyle::Radial, 0, 1, {0, 0, 100, 100}, 50.0f, 0.0f, 1.0f, 1e-6f},
      {GradientStyle::Radial, 0, 1, {0, 0, 100, 100}, 75.0f, 50.0f, 0.5f, 1e-6f},
      {GradientStyle::Radial, 0, 1, {0, 0, 100, 100}, 0.0f, 0.0f, 1.0f, 0},
      // Angle at 0°: grows clockwise on screen.
      {GradientStyle::Angle, 0, 1, {0, 0, 100, 100}, 90.0f, 50.001f, 0.0f, 1e-3f},
      {GradientStyle::Angle, 0, 1, {0, 0, 100, 100}, 50.0f, 90.0f, 0.25f, 1e-6f},
      {GradientStyle::Angle, 0, 1, {0, 0, 100, 100}, 10.0f, 50.0f, 0.5f, 1e-6f},
      {GradientStyle::Angle, 0, 1, {0, 0, 100, 100}, 90.0f, 49.999f, 1.0f, 1e-3f},
      // Reflected mirrors the Linear ramp about the centre.
      {GradientStyle::Reflected, 0, 1, {0, 0, 100, 50}, 50.5f, 7.5f, 0.0f, 1e-6f},
      {GradientStyle::Reflected, 0, 1, {0, 0, 100, 50}, 75.5f, 7.5f, 0.5f, 1e-6f},
      {GradientStyle::Reflected, 0, 1, {0, 0, 100, 50}, 25.5f, 7.5f, 0.5f, 1e-6f},
      // Diamond: |along| + |across| over half the radial length.
      {GradientStyle::Diamond, 0, 1, {0, 0, 100, 100}, 60.0f, 65.0f, 0.5f, 1e-6f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gradient_t(c.style, c.angle, c.scale, false, {}, c.box, c.px, c.py), c.want, c.tol)
        << int(c.style) << " at " << c.px << "," << c.py;
    // Reverse swaps the ends after clamping.
    EXPECT_NEAR(gradient_t(c.style, c.angle, c.scale, true, {}, c.box, c.px, c.py), 1.0f - c.want, c.tol);
  }
  // The point lies 500 pixels into a box 100 wide, which is 5 before clamping, 1 after it and 0
  // once reversed.
  EXPECT_EQ(gradient_t(GradientStyle::Linear, 0, 1, true, {}, {0, 0, 100, 50}, 500.5f, 1), 0.0f);
  // The offset moves the centre by fractions of the box.
  EXPECT_NEAR(gradient_t(GradientStyle::Radial, 0, 1, false, {0.25f, 0}, {0, 0, 100, 100}, 75, 50), 0.0f, 1e-6f);
}

// Angle 30, scale 0.8 and offsets 0.1 and -0.2 are fixed here, and the row test repeats them in
// its own position call, so both places must change together. The buffer starts at -1, a value no
// ramp used here can give, so an unwritten pixel stands out.
std::vector<float> render(const GradientRamp& ramp, const geom::Rect& rect, GradientStyle style, bool dither,
                          const geom::Rect& box) {
  std::vector<float> px(static_cast<size_t>(rect.area()) * 4, -1.0f);
  render_gradient_rows(px, rect, style, 30, 0.8f, 0.1f, -0.2f, false, dither, box, ramp);
  return px;
}

TEST(GradientRows, EveryPixelIsTheRampAtItsPosition) {
  Fill::Gradient g = black_to_white();
  g.opacity_stops = {{0, 1}, {1, 0.25f}};
  const GradientRamp ramp = ramp_of(g);
  // The rendered area extends past the box on all four sides, so the clamped ends are covered as
  // well.
  const geom::Rect box{-5, 3, 60, 41}, rect{-10, 0, 70, 45};
  // Relies on the styles being numbered 0 to 4.
  for (int s = 0; s <= 4; ++s) {
    const auto style = static_cast<GradientStyle>(s);
    const std::vector<float> px = render(ramp, rect, style, false, box);
    for (int y = rect.y0; y < rect.y1; y += 3)
      for (int x = rect.x0; x < rect.x1; x += 5) {
        // Positions are taken at pixel centres in canvas coordinates. The buffer index below
        // subtracts the corner of the area instead, so pixel (-10, 0) is the first one stored.
        const float t = gradient_t(style, 30, 0.8f, false, {0.1f, -0.2f}, box, x + 0.5f, y + 0.5f);
        const Rgba want = gradient_color_at(ramp, t);
        const float* p = px.data() + ((y - rect.y0) * rect.width() + (x - rect.x0)) * 4;
        // Compares exactly, so any shortcut in the row renderer must give the same floats as the
        // two single calls.
        ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), want) << s << " " << x << "," << y;
      }
  }
}

TEST(GradientRows, DitherIsBoundedAndTiedToTheCanvasPosition) {
  Fill::Gradient g = black_to_white();
  // One opacity stop gives a constant alpha of 0.5, which dithering must leave untouched.
  g.opacity_stops = {{0, 0.5f}};
  const GradientRamp ramp = ramp_of(g);
  const geom::Rect box{0, 0, 64, 64}, whole{0, 0, 64, 64}, part{17, 9, 40, 33};
  const std::vector<float> plain = render(ramp, whole, GradientStyle::Linear, false, box);
  const std::vector<float> dith = render(ramp, whole, GradientStyle::Linear, true, box);
  const std::vector<float> piece = render(ramp, part, GradientStyle::Linear, true, box);
  bool any = false;
  for (size_t i = 0; i < plain.size(); i += 4) {
    for (int k = 0; k < 3; ++k) {
      // The dither may shift a colour by at most half a step of an 8-bit channel.
      EXPECT_LE(std::fabs(dith[i + k] - plain[i + k]), 0.5f / 255 + 1e-7f);
      any = any || dith[i + k] != plain[i + k];
    }
    EXPECT_EQ(dith[i + 3], plain[i + 3]);
  }
  // The bound above would also hold if dithering did nothing, so at least one channel must differ.
  EXPECT_TRUE(any);
  // The piece must match the same canvas pixels of the whole, or separately rendered tiles would
  // show seams. Its first pixel (17, 9) is compared with index (9 * 64 + 17) * 4 = 2372 of the
  // whole.
  for (int y = part.y0; y < part.y1; ++y)
    for (int x = part.x0; x < part.x1; ++x)
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(piece[((y - part.y0) * part.width() + (x - part.x0)) * 4 + k], dith[(y * 64 + x) * 4 + k]);
}

TEST(GradientGeometry, LineOfStoredParameters) {
  const auto l = gradient_line(GradientStyle::Linear, 0, 1, 0, 0, {0, 0, 100, 50});
  // The line runs through the box centre (50, 25) and, at scale 1 and angle 0, spans the full
  // width.
  EXPECT_EQ(l, (std::array<float, 4>{0, 25, 100, 25}));
  const auto d = gradient_line(GradientStyle::Linear, 45, 1, 0, 0, {0, 0, 100, 100});
  // At 45° in a square box the line is as long as the diagonal, 100 * sqrt(2).
  EXPECT_NEAR(std::hypot(d[2] - d[0], d[3] - d[1]), 141.42f, 0.01f);
  EXPECT_LT(d[3], d[1]);  // 45° points up and to the right
}

TEST(GradientGeometry, ParametersRoundTripThroughTheLine) {
  const geom::Rect box{10, -20, 130, 70};
  for (int s = 0; s <= 4; ++s) {
    const auto style = static_cast<GradientStyle>(s);
    // All angles lie between -180 and 180, so they can be compared directly, without allowing for
    // full turns.
    for (float angle : {0.0f, 37.0f, 90.0f, -120.0f, 179.0f}) {
      const auto l = gradient_line(style, angle, 0.7f, 0.1f, -0.05f, box);
      // The last argument is the fallback angle. These lines have a length, so the angle comes
      // from the line and 5 never appears in the result.
      const auto p = gradient_params_from_line(style, {l[0], l[1]}, {l[2], l[3]}, box, 5);
      EXPECT_NEAR(p[0], angle, 1e-3f) << s;
      EXPECT_NEAR(p[1], 0.7f, 1e-4f) << s;
      EXPECT_NEAR(p[2], 0.1f, 1e-5f) << s;
      EXPECT_NEAR(p[3], -0.05f, 1e-5f) << s;
    }
  }
  // A click without a drag keeps the fallback angle; its scale is 0.5 over the divisor.
  const auto p = gradient_params_from_line(GradientStyle::Linear, {50, 50}, {50, 50}, {0, 0, 100, 100}, 33);
  EXPECT_EQ(p[0], 33.0f);
  // At 33° the full line across this box is 100 / cos 33°, about 119.2 long. Half a pixel of that
  // is a scale of about 0.0042, so a click does not store scale 0.
  EXPECT_NEAR(p[1], 0.5 * std::cos(33.0 * M_PI / 180) / 100.0, 1e-7);
}

TEST(GradientGeometry, SnapMovesLinearEndsOntoWholePixels) {
  // Ends already on whole pixels: unchanged up to rounding.
  const auto same = snap_gradient(GradientStyle::Linear, 0, 1, 0, 0, {0, 0, 100, 50});
  // Both snapping and the line conversion return angle, scale, x offset and y offset, in that
  // order.
  EXPECT_NEAR(same[0], 0, 1e-6f);
  EXPECT_NEAR(same[1], 1, 1e-6f);
  EXPECT_NEAR(same[2], 0, 1e-6f);
  EXPECT_NEAR(same[3], 0, 1e-6f);
  // A centre 0.303 px right of a pixel corner: both ends floor back, the offset shrinks to 0.
  const auto moved = snap_gradient(GradientStyle::Linear, 0, 1, 0.003f, 0, {0, 0, 101, 50});
  // The centre is 50.5 + 0.303 = 50.803, so the ends 0.303 and 101.303 floor to 0 and 101. That
  // leaves a length of 101 and a centre of 50.5, hence scale 1 and offset 0.
  EXPECT_NEAR(moved[2], 0.0f, 1e-6f);
  EXPECT_NEAR(moved[1], 1.0f, 1e-6f);
  // Reflected keeps the centre and moves the far end only.
  const auto refl = snap_gradient(GradientStyle::Reflected, 0, 0.5f, 0.003f, 0, {0, 0, 101, 50});
  EXPECT_NEAR(refl[2], 0.003f, 1e-6f);
  // The distance from centre to far end is half the gradient's length, hence the factor 2: 2 *
  // 25.197 / 101 is about 0.499.
  EXPECT_NEAR(refl[1], 2 * (76.0 - 50.803) / 101.0, 1e-5);  // far end floor(50.803 + 25.25) = 76
  // Other styles, non-finite input and lines below half a pixel come back as given.
  const std::array<float, 4> radial{12.5f, 0.3f, 0.1f, 0.2f};
  EXPECT_EQ(snap_gradient(GradientStyle::Radial, 12.5f, 0.3f, 0.1f, 0.2f, {0, 0, 10, 10}), radial);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(snap_gradient(GradientStyle::Linear, nan, 1, 0, 0, {0, 0, 10, 10})[0]));
  // The centre is at 8.5 and the line only 0.01 long. Snapping would leave it without length or
  // direction, so the parameters come back unchanged.
  EXPECT_EQ(snap_gradient(GradientStyle::Linear, 0, 0.001f, 0.35f, 0, {0, 0, 10, 10}),
            (std::array<float, 4>{0, 0.001f, 0.35f, 0}));  // both ends floor to column 8
}

TEST(GradientFill, RendersSnappedGradientsAndNothingForOtherFills) {
  const geom::Rect rect{0, 0, 8, 2};
  const RgbaBuffer solid = render_gradient_fill(Fill(Fill::Solid{rgb(1, 0, 0)}), rect, rect);
  // A fill that is no gradient still gets a full-size buffer, 8 * 2 pixels of 4 zeros. An empty
  // area, tested last, gets no pixels at all.
  EXPECT_EQ(solid.pixels, PixelPlane(64, 0.0f));
  Fill::Gradient g = black_to_white();
  const RgbaBuffer lin = render_gradient_fill(Fill(g), rect, rect);
  EXPECT_EQ(lin.rect, rect);
  EXPECT_NEAR(lin.px(4)[0], 0.5f, 1e-6f);
  EXPECT_EQ(lin.px(4)[3], 1.0f);
  EXPECT_TRUE(render_gradient_fill(Fill(g), {3, 3, 3, 9}, rect).pixels.empty());
}

TEST(GradientStopTable, PlainLinearSampling) {
  vector::Gradient g;
  g.stops = {{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}};
  const GradientStops s = prepare_gradient_stops(g);
  expect_rgba(sample_gradient_stops(s, 0.25f), {0.25f, 0.25f, 0.25f, 1});
  g.stops.clear();
  g.opacity_stops = {{0, 0}, {1, 1}};
  // Unlike the ramp, the stop table still gives a visible colour when there are no colour stops.
  expect_rgba(sample_gradient_stops(prepare_gradient_stops(g), 0.4f), {0.4f, 0.4f, 0.4f, 0.4f});
  Fill::Gradient fg;
  fg.stops = {{0.5f, rgb(1, 0, 0)}, {0.5f, rgb(0, 0, 1)}};
  const GradientStops hard = prepare_gradient_stops(fg);
  // As in the ramp, the earlier of two stops at one location wins at that location, and the later
  // one holds beyond it.
  expect_rgba(sample_gradient_stops(hard, 0.5f), {1, 0, 0, 1});
  expect_rgba(sample_gradient_stops(hard, 0.6f), {0, 0, 1, 1});
}

TEST(GradientRamp, ANewOpacityStopTakesTheOpacityTheStopsGiveThere) {
  Fill::Gradient faded = black_to_white();
  faded.opacity_stops = {{0, 0}, {1, 1}};
  Fill::Gradient opaque = black_to_white();
  opaque.opacity_stops = {{0, 1}, {1, 1}};
  struct Case {
    // A given percentage is divided by 100 and clamped to 0 to 1, whatever the stops say. Without
    // one, the value is the opacity interpolated at the location, or 1 for a fill that is no
    // gradient.
    std::optional<double> percent;
    Fill fill;
    float location, expected;
  };
  const Case cases[] = {
      {150.0, Fill(faded), 0.5f, 1.0f},
      {-10.0, Fill(faded), 0.5f, 0.0f},
      {30.0, Fill(opaque), 0.5f, 0.3f},
      {std::nullopt, Fill(opaque), 0.25f, 1.0f},
      {std::nullopt, Fill(faded), 0.25f, 0.25f},
      {std::nullopt, Fill(Fill::Solid{rgb(1, 0, 0)}), 0.5f, 1.0f},
  };
  // In a failure message, -1 marks a case without a percentage.
  for (const Case& c : cases)
    EXPECT_NEAR(default_opacity_stop_value(c.percent, c.fill, c.location), c.expected, 1e-6f)
        << (c.percent ? *c.percent : -1.0) << " at " << c.location;
  // Colour stops that are themselves transparent do not make the new stop transparent.
  Fill::Gradient clear = faded;
  clear.stops = {{0, rgb(0, 0, 0, 0.5f)}, {1, rgb(1, 1, 1, 0.5f)}};
  // Multiplying in the stop alpha of 0.5 would give 0.375 here instead of 0.75.
  EXPECT_NEAR(default_opacity_stop_value(std::nullopt, Fill(clear), 0.75f), 0.75f, 1e-6f);
}

}  // namespace
}  // namespace qv::compose::gradient_test
