// Live-shape outlines: knot layout of each kind, radius fitting, clamping of sides, and the areas
// the outlines enclose once filled.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "vector/coverage.hpp"
#include "vector/live_shape.hpp"
#include "vector/shape_content.hpp"

namespace qv::vector::live_shape_test {
namespace {

// Holds the rules common to all these outlines: one closed subpath, combined, filled non-zero and
// not inverted. The result refers into `p`, so `p` must outlive its use; a temporary path lasts
// only to the end of the full expression.
const Subpath& only(const Path& p) {
  EXPECT_EQ(p.subpaths.size(), 1u);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_EQ(p.subpaths[0].op, SubpathOp::Combine);
  EXPECT_EQ(p.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
  return p.subpaths[0];
}

// Goes through `only`, so every comparison of anchors also checks the common rules.
std::vector<Point> anchors(const Path& p) {
  std::vector<Point> out;
  for (const Knot& k : only(p).knots) out.push_back(k.anchor);
  return out;
}

// Adds up the coverage of each pixel, which gives the enclosed area in square pixels. The start
// value 0.0 makes the sum a double; an integer 0 would cut off the fraction at each step.
double filled_area(const Path& p, const Rect& r) {
  auto c = path_coverage(p, r);
  return std::accumulate(c.begin(), c.end(), 0.0);
}

TEST(LiveShape, RectanglesWithAndWithoutRadii) {
  const Path plain = live_shape_path(LiveShape::Rect{{10, 20, 30, 40}, {0, -5, 0, 0}});
  // The box is x, y, width, height, so the far corner is 10 + 30 = 40 and 20 + 40 = 60. The radius
  // of -5 counts as 0 and adds no knot.
  EXPECT_EQ(anchors(plain), (std::vector<Point>{{10, 20}, {40, 20}, {40, 60}, {10, 60}}));
  for (const Knot& k : only(plain).knots) {
    // Handles that lie on their anchor make both neighbouring segments straight.
    EXPECT_EQ(k.in_ctrl, k.anchor);
    EXPECT_EQ(k.out_ctrl, k.anchor);
    EXPECT_FALSE(k.smooth);
  }

  // Radii 40 on 100 x 50: the short sides limit them to 25, leaving no straight part there, so the
  // knots at mid-height merge and six remain; the outline starts where the top-left corner ends.
  const Path round = live_shape_path(LiveShape::Rect{{0, 0, 100, 50}, {40, 40, 40, 40}});
  EXPECT_EQ(anchors(round), (std::vector<Point>{{25, 0}, {75, 0}, {100, 25}, {75, 50}, {25, 50}, {0, 25}}));
  const auto& k = only(round).knots;
  // The handle length follows the limited radius of 25, not the requested 40.
  const double h = kQuarterCircleHandle * 25;
  EXPECT_EQ(k[2].in_ctrl, (Point{100, 25 - h}));  // from the top-right arc
  EXPECT_EQ(k[2].out_ctrl, (Point{100, 25 + h}));  // into the bottom-right arc
  EXPECT_EQ(k[0].in_ctrl, (Point{25 - h, 0}));
  EXPECT_EQ(k[5].out_ctrl, (Point{0, 25 - h}));
  // Each rounded corner loses the part of its square outside the quarter circle; the four together
  // lose (4 - pi) * 25 * 25, about 536.5, leaving about 4463.5. The tolerance covers the curve
  // approximation and the pixel sums.
  EXPECT_NEAR(filled_area(round, Rect{0, 0, 100, 50}), 100 * 50 - (4 - std::numbers::pi) * 625, 2.0);

  // One rounded corner: five knots; a negative width is taken by its size.
  const Path one = rounded_rect_path(0, 0, -20, 10, 0, 4, 0, 0);
  // Only the second radius is set, and it belongs to the top-right corner: the arc runs from (16,
  // 0) to (20, 4). The left edge stays at x = 0 although the width was negative.
  EXPECT_EQ(anchors(one), (std::vector<Point>{{0, 0}, {16, 0}, {20, 4}, {20, 10}, {0, 10}}));
}

TEST(LiveShape, EllipseKnotsAreSmoothAndClockwise) {
  const Path e = ellipse_path(0, 0, 40, 20);
  // The outline starts at the top centre and goes right, which is clockwise with y pointing down.
  EXPECT_EQ(anchors(e), (std::vector<Point>{{20, 0}, {40, 10}, {20, 20}, {0, 10}}));
  const auto& k = only(e).knots;
  EXPECT_TRUE(k[0].smooth);
  // Handles scale by the half axis they run along: 20 across and 10 down.
  EXPECT_EQ(k[0].out_ctrl, (Point{20 + kQuarterCircleHandle * 20, 0}));
  EXPECT_EQ(k[1].out_ctrl, (Point{40, 10 + kQuarterCircleHandle * 10}));
  EXPECT_NEAR(filled_area(e, Rect{0, 0, 40, 20}), std::numbers::pi * 200, 1.0);

  // Zero width still gives four knots (on a vertical line), enclosing nothing.
  const Path flat = live_shape_path(LiveShape::Ellipse{{5, 0, 0, 10}});
  EXPECT_EQ(only(flat).knots.size(), 4u);
  EXPECT_EQ(filled_area(flat, Rect{0, 0, 10, 10}), 0.0);
}

TEST(LiveShape, PolygonsAndStars) {
  struct Case {
    uint32_t sides;
    double ratio;
    size_t knots;
  };
  // Sides are held to 3..100, so 2 and 0 give three knots and 500 gives a hundred. A ratio of 0.5
  // puts an inner knot after each corner, 5 * 2 = 10, while ratios of 0, 1 and -0.5 give the plain
  // polygon with one knot per side.
  for (const Case c : {Case{2, 0, 3}, Case{0, 0, 3}, Case{500, 0, 100}, Case{5, 0.5, 10}, Case{5, 1.0, 5},
                       Case{6, -0.5, 6}}) {
    EXPECT_EQ(only(polygon_path(0, 0, 10, 10, c.sides, c.ratio)).knots.size(), c.knots) << c.sides;
  }
  const auto star = anchors(live_shape_path(LiveShape::Polygon{{0, 0, 100, 100}, 5, 0.5}));
  EXPECT_NEAR(star[0].x, 50, 1e-12);  // top centre first
  EXPECT_NEAR(star[0].y, 0, 1e-12);
  // The centre is (50, 50). Even knots are the tips at radius 50, odd ones the notches at 50 * 0.5
  // = 25.
  for (size_t i = 0; i < star.size(); ++i)
    EXPECT_NEAR(std::hypot(star[i].x - 50, star[i].y - 50), i % 2 ? 25 : 50, 1e-9) << i;
  EXPECT_GT(star[1].x, star[0].x);  // clockwise on screen
}

TEST(LiveShape, Lines) {
  // The line becomes a rectangle reaching half the weight, 2, to each side.
  EXPECT_EQ(anchors(live_shape_path(LiveShape::Line{{0, 0}, {10, 0}, 4})),
            (std::vector<Point>{{0, 2}, {10, 2}, {10, -2}, {0, -2}}));
  // Zero length: a vertical segment of length `weight`, no area; negative weight collapses to a line.
  EXPECT_EQ(anchors(line_path({3, 3}, {3, 3}, 4)), (std::vector<Point>{{3, 5}, {3, 5}, {3, 1}, {3, 1}}));
  // With the weight taken as 0 the two long sides coincide, so the way back retraces the way out.
  EXPECT_EQ(anchors(line_path({0, 0}, {0, 10}, -3)), (std::vector<Point>{{0, 0}, {0, 10}, {0, 10}, {0, 0}}));
  const Path diagonal = line_path({2, 2}, {12, 12}, 2);
  // Length times weight: sqrt(200) * 2, about 28.28. The ends reach about 0.7 past the end points,
  // still inside the 16 x 16 box, so nothing is cut off.
  EXPECT_NEAR(filled_area(diagonal, Rect{0, 0, 16, 16}), std::sqrt(200.0) * 2, 1e-4);
}

TEST(LiveShape, FollowsOnlyMapsItCanDescribe) {
  const LiveShape round(LiveShape::Rect{{10, 20, 30, 40}, {2, 2, 2, 2}});
  const LiveShape square(LiveShape::Rect{{10, 20, 30, 40}, {}});
  const LiveShape line(LiveShape::Line{{0, 0}, {10, 0}, 4});
  const LiveShape oval(LiveShape::Ellipse{{0, 0, 8, 6}});
  const LiveShape uneven(LiveShape::Rect{{10, 20, 30, 40}, {4, 0, 4, 0}});
  const LiveShape star(LiveShape::Polygon{{0, 0, 10, 10}, 5, 0.5});
  // The six numbers give x' = a*x + c*y + tx and y' = b*x + d*y + ty, so this maps x to 100 - x
  // and keeps y.
  const Affine mirror{{-1, 0, 0, 1, 100, 0}};
  struct Case {
    const char* what;
    LiveShape live;
    Affine m;
    std::optional<LiveShape> out;
  };
  // An empty result means the map leaves a shape its parameters can't express. A mirror would swap
  // unequal corner radii, so those are given up, while equal ones survive. In the shifted scale
  // row x is 10 * 2 + 5 = 25, y is 10 * 3 = 30, and the radii take the smaller factor, 4 * 2 = 8.
  // The scaled quarter turn multiplies the line's weight by 3 to get 12.
  const Case cases[] = {
      {"uniform scale keeps radii", round, Affine::scale(2, 2), LiveShape::Rect{{20, 40, 60, 80}, {4, 4, 4, 4}}},
      {"uneven scale, radii by the smaller factor", LiveShape(LiveShape::Rect{{10, 10, 20, 10}, {4, 4, 4, 4}}),
       {{2, 0, 0, 3, 5, 0}}, LiveShape::Rect{{25, 30, 40, 30}, {8, 8, 8, 8}}},
      {"uneven scale, square corners", square, Affine::scale(2, 1), LiveShape::Rect{{20, 20, 60, 40}, {}}},
      {"uneven scale, unequal radii", uneven, Affine::scale(2, 3), LiveShape::Rect{{20, 60, 60, 120}, {8, 0, 8, 0}}},
      {"mirror, unequal radii", uneven, mirror, std::nullopt},
      {"mirror, equal radii", round, mirror, LiveShape::Rect{{60, 20, 30, 40}, {2, 2, 2, 2}}},
      {"translation", oval, Affine::translate(5, -5), LiveShape::Ellipse{{5, -5, 8, 6}}},
      {"line keeps its weight under a scale", line, Affine::scale(3, 1), LiveShape::Line{{0, 0}, {30, 0}, 4}},
      {"line under a scaled quarter turn", line, {{0, 3, -3, 0, 0, 0}}, LiveShape::Line{{0, 0}, {0, 30}, 12}},
      {"mirror of an ellipse", oval, mirror, LiveShape::Ellipse{{92, 0, 8, 6}}},
      {"quarter turn of an ellipse", oval, {{0, 1, -1, 0, 0, 0}}, LiveShape::Ellipse{{-6, 0, 6, 8}}},
      {"quarter turn of a polygon", star, {{0, 1, -1, 0, 0, 0}}, std::nullopt},
      {"scale of a polygon", star, Affine::scale(2, 1), LiveShape::Polygon{{0, 0, 20, 10}, 5, 0.5}},
      {"free rotation", oval, {{std::sqrt(0.5), std::sqrt(0.5), -std::sqrt(0.5), std::sqrt(0.5), 0, 0}}, std::nullopt},
      {"tiny shear counts as none", oval, {{1, 1e-13, 0, 1, 0, 0}}, oval},
  };
  for (const Case& c : cases) {
    ShapeContent shape;
    shape.live = c.live;
    // The path starts in step with the live parameters, as the transform is given both.
    shape.path = live_shape_path(c.live);
    transform_shape_content(shape, c.m);
    EXPECT_EQ(shape.live, c.out) << c.what;
    // The expected path is the old outline mapped point by point, not one rebuilt from the new
    // parameters. The two can differ: a radius of 4 under a 2 by 3 scale gives path corners of 8
    // by 12, while the live shape records 8.
    EXPECT_EQ(shape.path, transform_path(live_shape_path(c.live), c.m)) << c.what;
  }
}

}  // namespace
}  // namespace qv::vector::live_shape_test
