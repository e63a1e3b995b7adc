// The preset path language: what each command builds, the closing-knot merge, circles and subtraction,
// every failure text (non-finite numbers included), the star writer and fitting into a rectangle.
#include "presets/preset_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::presets::preset_path_test {
namespace {

using vector::Path;
using vector::Point;
using vector::SubpathOp;

// A failed parse is recorded with its text and error, then replaced by an empty Path. ASSERT_TRUE
// cannot be used here, since it needs a function that returns void.
Path parsed(std::string_view text) {
  auto p = parse_preset_path(text);
  EXPECT_TRUE(p) << text << ": " << (p ? "" : p.error());
  return p ? *p : Path{};
}

// The opposite helper: a text that parses by mistake gives "(ok)", which no expected message
// equals.
std::string error_of(std::string_view text) {
  auto p = parse_preset_path(text);
  return p ? std::string("(ok)") : p.error();
}

void expect_point(Point p, double x, double y, double tolerance = 1e-9) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
}

TEST(PresetPath, LinesCloseAndTheClosingKnotMerges) {
  // Four spellings of one triangle: closed by Z, closed by a line back to the start, separated by
  // commas, a tab and a no-break space, and with a second pair after one L. The last two have no Z
  // and are closed all the same.
  for (const char* text : {"M 0 0 L 100 0 L 100 100 Z", "M 0 0 L 100 0 L 100 100 L 0 0 Z",
                           "M 0,0 L 100,0\tL\u00a0100 100", "M 0 0 L 100 0 100 100"}) {
    const Path p = parsed(text);
    ASSERT_EQ(p.subpaths.size(), 1u) << text;
    EXPECT_TRUE(p.subpaths[0].closed);
    EXPECT_EQ(p.subpaths[0].op, SubpathOp::Combine);
    ASSERT_EQ(p.subpaths[0].knots.size(), 3u) << text;
    for (const vector::Knot& k : p.subpaths[0].knots) {
      EXPECT_FALSE(k.smooth);
      EXPECT_EQ(k.in_ctrl, k.anchor);
    }
    EXPECT_EQ(p.fill_rule, vector::FillRule::NonZero);
  }
  // A curve back onto the start keeps its handle on the first knot.
  const Path c = parsed("M 0 0 L 10 0 C 10 10 5 8 0 0");
  // The curve ends on the start point, so three knots become two. Its second handle (5, 8) moves
  // to knot 0 as the incoming one, and (10, 10) leaves knot 1.
  ASSERT_EQ(c.subpaths[0].knots.size(), 2u);
  expect_point(c.subpaths[0].knots[0].in_ctrl, 5, 8);
  expect_point(c.subpaths[0].knots[1].out_ctrl, 10, 10);
  // L may be followed by no pair at all and then adds nothing.
  EXPECT_EQ(parsed("M 0 0 L").subpaths[0].knots.size(), 1u);
}

TEST(PresetPath, QuadraticsCirclesAndSubtraction) {
  // A quadratic becomes a cubic with handles two thirds of the way from each end to the control
  // point: 2/3 of (30, 60) is (20, 40), and from (90, 0) it is (50, 40).
  const Path q = parsed("M 0 0 Q 30 60 90 0");
  expect_point(q.subpaths[0].knots[0].out_ctrl, 20, 40);
  expect_point(q.subpaths[0].knots[1].anchor, 90, 0);
  expect_point(q.subpaths[0].knots[1].in_ctrl, 50, 40);

  // A circle is four knots starting at the top, then the right. The handles reach 10 x 0.55228475
  // = 5.5228475 to each side, hence 44.477 and 55.523.
  const Path o = parsed("O 50 50 10");
  ASSERT_EQ(o.subpaths[0].knots.size(), 4u);
  expect_point(o.subpaths[0].knots[0].anchor, 50, 40);
  expect_point(o.subpaths[0].knots[0].in_ctrl, 44.4771525, 40);
  expect_point(o.subpaths[0].knots[0].out_ctrl, 55.5228475, 40);
  expect_point(o.subpaths[0].knots[1].anchor, 60, 50);
  EXPECT_TRUE(o.subpaths[0].knots[2].smooth);

  const Path ring = parsed("O 50 50 50 ! O 50 50 32");
  ASSERT_EQ(ring.subpaths.size(), 2u);
  EXPECT_EQ(ring.subpaths[0].op, SubpathOp::Combine);
  EXPECT_EQ(ring.subpaths[1].op, SubpathOp::Subtract);
  // The mark may touch the next command, though other tokens need a separator: "M0" below is
  // refused.
  EXPECT_EQ(parsed("!M 0 0 L 10 0 L 10 10").subpaths[0].op, SubpathOp::Subtract);
  // The mark waits through L and Z for the next M; two marks are one.
  const Path late = parsed("M 0 0 L 5 5 ! L 9 0 Z ! ! M 1 1 L 2 2");
  ASSERT_EQ(late.subpaths.size(), 2u);
  EXPECT_EQ(late.subpaths[0].op, SubpathOp::Combine);
  EXPECT_EQ(late.subpaths[1].op, SubpathOp::Subtract);
}

TEST(PresetPath, FailureTexts) {
  // Z and O both end the current subpath, so an L after them needs a new M. After L, a token that
  // does not start a pair is read as the next command, so "L x 1" is an unknown command while "L 1
  // x" is a bad number.
  const std::pair<const char*, const char*> cases[] = {
      {"M 0 0 10 10", "unknown command `10`"},
      {"m 0 0", "unknown command `m`"},
      {"M0 0", "unknown command `M0`"},
      {"L 1 2", "L before M"},
      {"M 0 0 Z L 5 5", "L before M"},
      {"O 1 1 1 L", "L before M"},
      {"C 1 2 3 4 5 6", "curve before M"},
      {"Q 1 2 3 4", "curve before M"},
      {"M 0 0 C 1 2 3", "unexpected end"},
      {"M 5", "unexpected end"},
      {"O", "unexpected end"},
      {"M 0 0 L 1 x", "expected a number at `x`"},
      {"M 0 0 L 1 0x10", "expected a number at `0x10`"},
      {"M 0 0 L x 1", "unknown command `x`"},
      {"", "empty path"},
      {" \n ", "empty path"},
      {"Z", "empty path"},
      {"!", "empty path"},
      // Numbers the record writers could not keep are refused where they are read.
      {"M inf 0 L 1 1", "expected a number at `inf`"},
      {"M 0 0 L NaN 1", "expected a number at `NaN`"},
      {"O 50 50 1e999", "expected a number at `1e999`"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
  // Decimal forms that are numbers.
  const Path p = parsed("M .5 5. L +1e2 -2E-1 L 3 3");
  expect_point(p.subpaths[0].knots[0].anchor, 0.5, 5);
  expect_point(p.subpaths[0].knots[1].anchor, 100, -0.2);
}

TEST(PresetPath, StarWriter) {
  const std::string star = star_preset_path(5, 0.5);
  // Centre 50, outer radius 50, inner radius 25. The second point is 36 degrees on: 50 + 25 sin 36
  // = 64.695 and 50 - 25 cos 36 = 29.775.
  EXPECT_TRUE(star.starts_with("M 50.000 0.000 L 64.695 29.775 L 97.553 34.549 ")) << star;
  EXPECT_TRUE(star.ends_with("L 35.305 29.775 Z")) << star;
  const Path p = parsed(star);
  ASSERT_EQ(p.subpaths.size(), 1u);
  // Five outer and five inner points; Z closes the star without repeating the first.
  EXPECT_EQ(p.subpaths[0].knots.size(), 10u);
}

TEST(PresetPath, FittingIntoARectangle) {
  const Path wide = parsed("M 0 0 L 200 0 L 200 100 L 0 100 Z");
  // Keeping proportions, the smaller scale wins: min(100/200, 100/100) = 0.5 gives 100 by 50,
  // centred with 25 above and below.
  auto b = vector::path_bounds(fit_path_to_rect(wide, {0, 0, 100, 100}, true));
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (vector::PathBox{0, 25, 100, 75}));
  // With false each axis has its own scale, 0.5 and 1, so the rectangle is filled and the shape
  // distorted.
  b = vector::path_bounds(fit_path_to_rect(wide, {0, 0, 100, 100}, false));
  EXPECT_EQ(*b, (vector::PathBox{0, 0, 100, 100}));
  // Scale 250/200 = 1.25 gives a height of 125, so the top is 125 + (250 - 125) / 2 = 187.5.
  b = vector::path_bounds(fit_path_to_rect(wide, {375, 125, 250, 250}, true));
  EXPECT_EQ(*b, (vector::PathBox{375, 187.5, 625, 312.5}));

  // A single point has no width or height to divide by, yet must land at a finite place: the
  // corner of the centred 30 by 30 square, (15, 20).
  const Path dot = parsed("M 7 7");
  const Path kept = fit_path_to_rect(dot, {10, 20, 40, 30}, true);
  expect_point(kept.subpaths[0].knots[0].anchor, 10 + (40 - 30) / 2.0, 20 + 0.0, 1e-3);
  const Path filled = fit_path_to_rect(dot, {10, 20, 40, 30}, false);
  expect_point(filled.subpaths[0].knots[0].anchor, 10, 20, 1e-3);
  // A path without knots has no bounds and comes back unchanged.
  EXPECT_EQ(fit_path_to_rect(Path{}, {0, 0, 1, 1}, true), Path{});
}

}  // namespace
}  // namespace qv::presets::preset_path_test
