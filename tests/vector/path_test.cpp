// Path records: bounds over the control polygon, transforms, segments and stored defaults.
#include <gtest/gtest.h>

#include <limits>

#include "vector/path.hpp"

namespace qv::vector::path_test {
namespace {

// These tests build small Path values by hand and check the functions that work on them: the
// bounding box, the split into cubic segments, affine transforms and copies. They also pin the
// values that records get when fields are left out. Expected numbers are small enough to compare
// exactly, without a tolerance.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both handles sit on the anchor, so the knot adds a single point to the bounds.
Knot sharp(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

TEST(PathBounds, CoversAnchorsAndHandles) {
  EXPECT_FALSE(path_bounds(Path{}).has_value());
  // Subpaths without knots give no box, just like a path without subpaths.
  EXPECT_FALSE(path_bounds(Path{{Subpath{true, {}}, Subpath{false, {}}}}).has_value());

  struct Case {
    const char* what;
    Path path;
    PathBox box;
  };
  // Boxes are written as left, top, right, bottom. In the second case the handles (-10, 0) and (0,
  // 20) widen the box of an anchor at the origin to {-10, 0, 0, 20}.
  const Case cases[] = {
      {"single knot", Path{{Subpath{false, {sharp(5, 7)}}}}, {5, 7, 5, 7}},
      {"handles stick out", Path{{Subpath{false, {Knot{{0, 0}, {-10, 0}, {0, 20}}}}}}, {-10, 0, 0, 20}},
      {"empty subpath between others does not reset",
       Path{{Subpath{true, {sharp(1, 1)}}, Subpath{true, {}}, Subpath{true, {sharp(-3, 4)}, SubpathOp::Subtract}}},
       {-3, 1, 1, 4}},
      {"NaN coordinates ignored", Path{{Subpath{false, {Knot{{kNaN, 2}, {1, kNaN}, {3, 4}}, sharp(-1, 0)}}}},
       {-1, 0, 3, 4}},
  };
  for (const Case& c : cases) {
    auto box = path_bounds(c.path);
    ASSERT_TRUE(box.has_value()) << c.what;
    EXPECT_EQ(*box, c.box) << c.what;
  }
}

TEST(SubpathSegments, OpenClosedAndDegenerate) {
  // Each handle differs from its anchor and from the other handles, so a swapped in and out
  // control shows up in the comparisons.
  const Knot a{{0, 0}, {-1, 0}, {1, 0}}, b{{10, 0}, {9, 1}, {11, 1}}, c{{10, 10}, {10, 9}, {10, 11}};
  EXPECT_TRUE(subpath_segments(Subpath{true, {a}}).empty());
  EXPECT_TRUE(subpath_segments(Subpath{false, {}}).empty());

  auto open = subpath_segments(Subpath{false, {a, b, c}});
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1], (CubicSegment{b.anchor, b.out_ctrl, c.in_ctrl, c.anchor}));

  auto closed = subpath_segments(Subpath{true, {a, b}});
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0], (CubicSegment{a.anchor, a.out_ctrl, b.in_ctrl, b.anchor}));
  // Closing adds a segment from the last knot to the first, leaving by b's out handle and arriving
  // by a's in handle. Two knots thus give two segments when closed, while three open knots also
  // give two.
  EXPECT_EQ(closed[1], (CubicSegment{b.anchor, b.out_ctrl, a.in_ctrl, a.anchor}));
}

TEST(TransformPath, MapsEveryPointAndKeepsTheRest) {
  Path p{{Subpath{true, {Knot{{1, 0}, {2, 3}, {-4, 5}, true}}, SubpathOp::Exclude}, Subpath{false, {sharp(7, 8)}}},
         FillRule::EvenOdd, true};
  Path moved = transform_path(p, Affine::translate(10, -2));
  EXPECT_EQ(moved.subpaths[0].knots[0], (Knot{{11, -2}, {12, 1}, {6, 3}, true}));
  EXPECT_EQ(moved.subpaths[1].knots[0].anchor, (Point{17, 6}));
  EXPECT_EQ(moved.subpaths[0].op, SubpathOp::Exclude);
  EXPECT_TRUE(moved.subpaths[0].closed);
  EXPECT_FALSE(moved.subpaths[1].closed);
  EXPECT_EQ(moved.fill_rule, FillRule::EvenOdd);
  EXPECT_TRUE(moved.inverted);

  // This matrix maps (x, y) to (-y, x), so (1, 0) lands on (0, 1). The second number carries x
  // into the new y; reading the entries row by row would give (0, -1).
  Path turned = transform_path(p, Affine{{0, 1, -1, 0, 0, 0}});
  EXPECT_EQ(turned.subpaths[0].knots[0].anchor, (Point{0, 1}));
  EXPECT_EQ(p.subpaths[0].knots[0].anchor, (Point{1, 0}));  // source untouched
}

TEST(PathRecords, OmittedFieldsGetStoredDefaults) {
  // Only the width is set, so every value checked below comes from the member defaults.
  const ShapeStroke s{.width = 7};
  EXPECT_EQ(s.paint, Fill(Fill::Solid{Color{color::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}}));
  EXPECT_EQ(s.opacity, 1.0f);
  EXPECT_EQ(s.align, StrokeAlign::Center);
  EXPECT_EQ(s.cap, LineCap::Butt);
  EXPECT_EQ(s.join, LineJoin::Miter);
  EXPECT_EQ(s.miter_limit, 100.0f);
  EXPECT_TRUE(s.dashes.empty());
  EXPECT_EQ(s.dash_offset, 0.0f);

  EXPECT_EQ(Path{}.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(Path{}.inverted);
  EXPECT_EQ(Subpath{}.op, SubpathOp::Combine);
  EXPECT_FALSE(Knot{}.smooth);
}

TEST(PathRecords, CopiesAreIndependent) {
  const std::vector<Subpath> src{Subpath{true, {sharp(1, 2), sharp(3, 4)}, SubpathOp::Intersect}};
  auto copy = clone_path_subpaths(src);
  // Changing a knot, two levels down, shows that the nested vectors are copied and not shared.
  copy[0].knots[0].anchor.x = 99;
  EXPECT_EQ(src[0].knots[0].anchor.x, 1);
  EXPECT_EQ(copy[0].op, SubpathOp::Intersect);
}

}  // namespace
}  // namespace qv::vector::path_test
