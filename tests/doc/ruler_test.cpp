// What the ruler line reads: directions with their signs, lengths in the scale's units, and the angle
// between the two arms of a protractor.
#include "doc/ruler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

namespace qv::doc::ruler_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RulerReadout, AnglesAreCounterClockwiseOnTheScreenWithTheirSigns) {
  const MeasurementScale pixels;
  struct Case {
    PointF64 end;
    double angle;
    bool negative_zero;
  };
  // Document y grows downwards: a line drawn up the screen is +90.
  const Case cases[] = {{{0, -10}, 90, false},
                        {{0, 10}, -90, false},
                        {{-10, 0}, -180, false},
                        {{10, 0}, 0, true},
                        {{10, -10}, 45, false}};
  for (const Case& c : cases) {
    const RulerReadout r = ruler_readout(Ruler{{0, 0}, c.end, std::nullopt}, pixels);
    ASSERT_TRUE(r.angle) << c.end[0] << "," << c.end[1];
    EXPECT_DOUBLE_EQ(*r.angle, c.angle) << c.end[0] << "," << c.end[1];
    EXPECT_EQ(std::signbit(*r.angle), c.negative_zero || c.angle < 0) << c.end[0] << "," << c.end[1];
  }
  // The level line to the right keeps its negative zero in the object too.
  EXPECT_EQ(ruler_readout_json(Ruler{{0, 0}, {10, 0}, std::nullopt}, pixels)["angle"].dump(), "-0.0");
}

TEST(RulerReadout, LengthFollowsTheScaleOnlyWhenItHasPixels) {
  const Ruler line{{30, 40}, {0, 0}, std::nullopt};
  struct Case {
    double pixel_length, logical_length, length;
  };
  const Case cases[] = {{2, 1, 25}, {1, 3, 150}, {0, 5, 50}, {-4, 1, 50}, {kNaN, 1, 50}};
  for (const Case& c : cases) {
    // The readout's units view the scale's, so the scale outlives it.
    const MeasurementScale scale{c.pixel_length, c.logical_length, "mm"};
    const RulerReadout r = ruler_readout(line, scale);
    EXPECT_DOUBLE_EQ(*r.l1, 50) << c.pixel_length;
    EXPECT_DOUBLE_EQ(*r.length, c.length) << c.pixel_length;
    EXPECT_EQ(r.units, "mm");
  }
  // Drawn right to left and upwards: the extent keeps its signs, the start is where the drag began.
  const RulerReadout r = ruler_readout(line, MeasurementScale{});
  EXPECT_DOUBLE_EQ(*r.x, 30);
  EXPECT_DOUBLE_EQ(*r.y, 40);
  EXPECT_DOUBLE_EQ(*r.w, -30);
  EXPECT_DOUBLE_EQ(*r.h, -40);
  // No extent at all: nothing to divide by, the lengths are 0.
  const RulerReadout dot = ruler_readout(Ruler{{5, 5}, {5, 5}, std::nullopt}, MeasurementScale{2, 1, "cm"});
  EXPECT_DOUBLE_EQ(*dot.l1, 0);
  EXPECT_DOUBLE_EQ(*dot.length, 0);
}

TEST(RulerReadout, TheProtractorAngleIsTheSmallerOneBetweenTheArms) {
  const double a = 170 * std::numbers::pi / 180;
  // Arms at 170 and -170 degrees: 20 between them, not 340.
  const Ruler arms{
      {0, 0}, {10 * std::cos(a), -10 * std::sin(a)}, PointF64{10 * std::cos(-a), -10 * std::sin(-a)}};
  const RulerReadout r = ruler_readout(arms, MeasurementScale{});
  EXPECT_TRUE(r.protractor);
  EXPECT_NEAR(*r.angle, 20, 1e-4);
  EXPECT_DOUBLE_EQ(*r.l2, 10);
  // Lengths and angles are rounded to four decimals, halves away from zero.
  const RulerReadout third =
      ruler_readout(Ruler{{0, 0}, {1, 1}, PointF64{0, -3}}, MeasurementScale{3, 1, "in"});
  EXPECT_DOUBLE_EQ(*third.l1, 1.4142);
  EXPECT_DOUBLE_EQ(*third.length, 0.4714);
  EXPECT_DOUBLE_EQ(*third.angle, 135);
}

TEST(RulerReadout, TheObjectHasItsTenKeysAndNullForWhatIsNotANumber) {
  const nlohmann::json plain = ruler_readout_json(Ruler{{1, 2}, {4, 6}, std::nullopt}, MeasurementScale{});
  ASSERT_EQ(plain.size(), 10u) << plain;
  EXPECT_TRUE(plain["l2"].is_null());
  EXPECT_EQ(plain["protractor"], false);
  EXPECT_EQ(plain["units"], "pixels");
  EXPECT_EQ(plain["l1"], 5.0);
  // A point that is not a number never reaches the object as one.
  const nlohmann::json broken = ruler_readout_json(
      Ruler{{kNaN, 2}, {std::numeric_limits<double>::infinity(), 6}, std::nullopt}, MeasurementScale{});
  ASSERT_EQ(broken.size(), 10u);
  for (const char* key : {"x", "w", "l1", "length"})
    EXPECT_TRUE(broken[key].is_null()) << key << " " << broken;
  EXPECT_EQ(broken["y"], 2.0);
  EXPECT_EQ(broken["h"], 4.0);
}

}  // namespace
}  // namespace qv::doc::ruler_test
