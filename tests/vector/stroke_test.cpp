// Stroke outlines: caps, joins and miter limits measured through exact coverage, dots, closing,
// strips along curves, cusps, dashing, and hostile sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <string>

#include "vector/coverage.hpp"
#include "vector/stroke.hpp"

namespace qv::vector::stroke_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;

Knot sharp(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

Path polyline(std::initializer_list<Point> pts, bool closed) {
  Subpath sp{closed, {}};
  for (Point p : pts) sp.knots.push_back(sharp(p.x, p.y));
  return Path{{sp}};
}

StrokeParams pen(double width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter, double limit = 4) {
  StrokeParams p;
  p.width = width;
  p.cap = cap;
  p.join = join;
  p.miter_limit = limit;
  return p;
}

struct Cover {
  Rect rect;
  std::vector<float> values;
  float at(int x, int y) const { return values[static_cast<size_t>(y - rect.y0) * rect.width() + (x - rect.x0)]; }
  double area() const { return std::accumulate(values.begin(), values.end(), 0.0); }
};

Cover cover(const FlattenedPath& fp, Rect r) {
  auto c = flattened_coverage(fp, r);
  return {r, {c.begin(), c.end()}};
}

Cover stroke_cover(const Path& path, const StrokeParams& params, Rect r) {
  return cover(stroke_outline(path, params, 0.01), r);
}

// Points of every polygon, for bounds checks.
void bounds(const std::vector<OutlinePolygon>& polys, Point& lo, Point& hi) {
  lo = {kInf, kInf};
  hi = {-kInf, -kInf};
  for (const auto& poly : polys)
    for (Point p : poly) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
}

TEST(Stroke, CapsOfAHorizontalLine) {
  const Path line = polyline({{0, 10}, {10, 10}}, false);
  const Rect r{-5, 0, 15, 20};
  struct Case {
    LineCap cap;
    double area, x0, x1;
  };
  for (const Case& c : {Case{LineCap::Butt, 40, 0, 10}, Case{LineCap::Square, 56, -2, 12},
                        Case{LineCap::Round, 40 + 4 * kPi, -2, 12}}) {
    SCOPED_TRACE(static_cast<int>(c.cap));
    const Cover cv = stroke_cover(line, pen(4, c.cap), r);
    EXPECT_NEAR(cv.area(), c.area, 0.02);
    // Rows 8..11 are the band; the rows outside it stay empty.
    EXPECT_FLOAT_EQ(cv.at(5, 8), 1.0f);
    EXPECT_FLOAT_EQ(cv.at(5, 11), 1.0f);
    EXPECT_FLOAT_EQ(cv.at(5, 7), 0.0f);
    EXPECT_FLOAT_EQ(cv.at(5, 12), 0.0f);
    // Round caps keep the circle's area with vertices a hair outside it.
    EXPECT_NEAR(cv.at(static_cast<int>(c.x0) - 1, 10), 0.0f, 1e-3);
    EXPECT_NEAR(cv.at(static_cast<int>(c.x1), 10), 0.0f, 1e-3);
  }
  // Round ends reach out to x = -2 and 12 at the centre line only.
  const Cover round = stroke_cover(line, pen(4, LineCap::Round), r);
  EXPECT_GT(round.at(-2, 9), 0.5f);
}

TEST(Stroke, JoinsAndMiterLimitAtSquareCorners) {
  const Path square = polyline({{10, 10}, {30, 10}, {30, 30}, {10, 30}}, true);
  const Rect r{0, 0, 40, 40};
  // Ring 24^2 - 16^2 = 320; each corner loses the triangle of legs 2 to a bevel and 4 - pi to a
  // round join.
  struct Case {
    LineJoin join;
    double limit, area;
    float corner;  // the outermost corner pixel (8, 8); negative: not checked
  };
  for (const Case& c : {Case{LineJoin::Miter, 4, 320, 1}, Case{LineJoin::Miter, 1.5, 320, 1},
                        Case{LineJoin::Miter, 1.0, 312, 0}, Case{LineJoin::Bevel, 4, 312, 0},
                        Case{LineJoin::Round, 4, 320 - 4 * (4 - kPi), -1}}) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.join) << " limit " << c.limit);
    const Cover cv = stroke_cover(square, pen(4, LineCap::Square, c.join, c.limit), r);
    EXPECT_NEAR(cv.area(), c.area, 0.02);
    if (c.corner >= 0) {
      EXPECT_NEAR(cv.at(8, 8), c.corner, 1e-6);
      EXPECT_NEAR(cv.at(31, 31), c.corner, 1e-6);
    }
    EXPECT_FLOAT_EQ(cv.at(20, 20), 0.0f);  // the hole stays open
    EXPECT_FLOAT_EQ(cv.at(20, 11), 1.0f);  // no double counting where pieces overlap
  }
}

TEST(Stroke, DotsFromSinglePoints) {
  std::vector<OutlinePolygon> polys;
  const FlatSubpath dot{{{5, 5}}, {1}, false};
  stroke_subpath(dot, pen(4, LineCap::Butt), 0.01, polys);
  EXPECT_TRUE(polys.empty());

  const Path one = polyline({{20, 20}}, false);
  const Rect r{10, 10, 30, 30};
  EXPECT_NEAR(stroke_cover(one, pen(6, LineCap::Square), r).area(), 36, 1e-9);
  EXPECT_NEAR(stroke_cover(one, pen(6, LineCap::Round), r).area(), 9 * kPi, 1e-5);
  // Repeated points collapse into the dot.
  const Path repeated = polyline({{20, 20}, {20, 20}, {20, 20}}, true);
  EXPECT_NEAR(stroke_cover(repeated, pen(6, LineCap::Round), r).area(), 9 * kPi, 1e-5);
}

TEST(Stroke, ClosingPointAndTwoPointClosedSubpaths) {
  const auto params = pen(2, LineCap::Square);
  std::vector<OutlinePolygon> plain, repeated, two;
  // Four strips and four joins either way (the strips and the joins between them as one run, the join
  // at the closing point apart): the repeated first point adds no cap and no extra join.
  stroke_subpath({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}, true}, params, 0.01, plain);
  stroke_subpath({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {}, true}, params, 0.01, repeated);
  EXPECT_EQ(plain.size(), 2u);
  EXPECT_EQ(repeated, plain);

  // Two distinct points cannot close: one strip with two square caps.
  stroke_subpath({{{0, 0}, {10, 0}, {0, 0}}, {}, true}, params, 0.01, two);
  EXPECT_EQ(two.size(), 3u);
  Point lo, hi;
  bounds(two, lo, hi);
  EXPECT_DOUBLE_EQ(lo.x, -1);
  EXPECT_DOUBLE_EQ(hi.x, 11);
}

TEST(Stroke, EveryPolygonWindsTheSameWay) {
  std::vector<OutlinePolygon> polys;
  stroke_subpath({{{0, 0}, {10, 0}, {10, 10}, {20, 0}, {5, -5}}, {}, false}, pen(3, LineCap::Round, LineJoin::Round),
                 0.01, polys);
  ASSERT_GE(polys.size(), 3u);  // the run of strips and joins, two caps
  for (const auto& poly : polys) {
    double twice = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point a = poly[i], b = poly[(i + 1) % poly.size()];
      twice += a.x * b.y - b.x * a.y;
    }
    EXPECT_GT(twice, 0);
  }
  // Degenerate polygons are dropped.
  std::vector<OutlinePolygon> out;
  add_outline_polygon(out, {{0, 0}, {1, 1}, {2, 2}});
  add_outline_polygon(out, {{0, 0}, {kNaN, 1}, {2, 0}});
  EXPECT_TRUE(out.empty());
}

TEST(Stroke, UTurnWithRoundJoinIsAHalfDiscBeyondTheTurn) {
  // The turn-back at (10, 10) gets a half disc of radius 2 to its right whichever way the tiny cross
  // product leans; nothing appears on the other side of the start.
  for (double lean : {0.0, 1e-14, -1e-14}) {
    SCOPED_TRACE(lean);
    const Path u = polyline({{0, 10}, {10, 10}, {0, 10 + lean}}, false);
    const Cover cv = stroke_cover(u, pen(4, LineCap::Butt, LineJoin::Round), {-5, 0, 20, 20});
    double beyond = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 10; x < 20; ++x) beyond += cv.at(x, y);
    EXPECT_NEAR(beyond, 2 * kPi, 5e-3);
    EXPECT_NEAR(cv.area(), 40 + 2 * kPi, 5e-3);
  }
}

TEST(Stroke, CurveSamplesBecomeOneStripBetweenAnchors) {
  // A circle of radius 50 flattens into hundreds of samples but strokes as four strips (one per
  // quarter) and the four joins at its anchors.
  const double k = 0.5522847498307935 * 50;
  Subpath circle{true,
                 {Knot{{0, -50}, {-k, -50}, {k, -50}}, Knot{{50, 0}, {50, -k}, {50, k}},
                  Knot{{0, 50}, {k, 50}, {-k, 50}}, Knot{{-50, 0}, {-50, k}, {-50, -k}}}};
  const auto flat = flatten_subpaths(Path{{circle}}, 0.01);
  ASSERT_GT(flat[0].points.size(), 100u);
  const auto polys = stroke_subpaths(flat, pen(2), 0.01);
  EXPECT_LE(polys.size(), 8u);
  const Cover cv = stroke_cover(Path{{circle}}, pen(2), {-60, -60, 60, 60});
  EXPECT_NEAR(cv.area(), kPi * (51 * 51 - 49 * 49), 0.5);
  EXPECT_NEAR(cv.at(-1, -50), 1.0f, 1e-3);

  // A turn sharper than 25 degrees between samples ends the strip with a join. The strips and the
  // join are one polygon; where the samples continue one strip it has just the six offset points.
  const auto outline_points = [](const FlatSubpath& fs) {
    const auto polys = stroke_subpaths(std::span(&fs, 1), pen(2), 0.01);
    EXPECT_EQ(polys.size(), 1u);
    return polys.empty() ? size_t{0} : polys[0].size();
  };
  EXPECT_GT(outline_points({{{0, 0}, {10, 0}, {20, 10}}, {1, 0, 1}, false}), 6u);
  // A gentle one whose miter offset would not fit in half the shorter segment also ends it.
  EXPECT_GT(outline_points({{{0, 0}, {10, 0}, {10.2, 0.05}}, {1, 0, 1}, false}), 6u);
  EXPECT_EQ(outline_points({{{0, 0}, {10, 0}, {20, 1}}, {1, 0, 1}, false}), 6u);
}

TEST(Stroke, CuspInsideACurveStaysWithinTheMiterLimit) {
  // Control points crossing like an X make a cusp at t = 0.5, where consecutive samples turn back by
  // nearly 180 degrees; an unlimited miter there would spike far out of the curve's box.
  Subpath cusp{false, {Knot{{0, 0}, {0, 0}, {100, 100}}, Knot{{100, 0}, {0, 100}, {100, 0}}}};
  for (LineJoin join : {LineJoin::Miter, LineJoin::Bevel}) {
    const auto polys = stroke_subpaths(flatten_subpaths(Path{{cusp}}, 0.01), pen(4, LineCap::Butt, join, 4), 0.01);
    Point lo, hi;
    bounds(polys, lo, hi);
    // Curve box 0..100 x 0..75, plus at most miter_limit x width / 2 = 8.
    EXPECT_GE(lo.x, -8.5);
    EXPECT_GE(lo.y, -8.5);
    EXPECT_LE(hi.x, 108.5);
    EXPECT_LE(hi.y, 83.5);
  }
}

std::vector<std::pair<double, double>> piece_spans(const std::vector<FlatSubpath>& pieces) {
  std::vector<std::pair<double, double>> out;
  for (const auto& p : pieces) out.emplace_back(p.points.front().x, p.points.back().x);
  return out;
}

TEST(Dash, PiecesAlongALine) {
  const FlatSubpath line{{{0, 0}, {10, 0}}, {1, 1}, false};
  using Spans = std::vector<std::pair<double, double>>;
  struct Case {
    std::vector<double> dashes;
    double offset;
    Spans spans;
  };
  const Case cases[] = {
      {{2, 1}, 0, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
      {{2, 1}, 1, {{0, 1}, {2, 4}, {5, 7}, {8, 10}}},
      {{2, 1}, -1, {{1, 3}, {4, 6}, {7, 9}}},
      {{2, 1}, 3e15, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
      {{2}, 0, {{0, 2}, {4, 6}, {8, 10}}},
      {{1, 2, 3}, 0, {{0, 1}, {3, 6}, {7, 9}}},  // odd: repeated once
      {{3, -1}, 0, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},  // a negative gap counts as 0
      {{0, 0}, 0, {{0, 10}}},
      {{-1, -2}, 0, {{0, 10}}},
      {{2, 1}, kNaN, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
      {{kInf, 1}, 0, {{0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dashes.size() << " entries, offset " << c.offset);
    const auto pieces = dash_subpath(line, c.dashes, c.offset);
    EXPECT_EQ(piece_spans(pieces), c.spans);
    for (const auto& p : pieces) EXPECT_EQ(p.points.size(), p.knot_flags.size());
  }
}

TEST(Dash, ClosedSubpathDashesItsClosingSegmentAndKeepsCornerFlags) {
  const FlatSubpath square{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {1, 0, 1, 1}, true};
  const auto pieces = dash_subpath(square, std::vector<double>{5, 1}, 0);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].points, (std::vector<Point>{{0, 0}, {4, 0}, {4, 1}}));
  EXPECT_EQ(pieces[0].knot_flags, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(pieces[1].points, (std::vector<Point>{{4, 2}, {4, 4}, {1, 4}}));
  EXPECT_EQ(pieces[2].points, (std::vector<Point>{{0, 4}, {0, 0}}));
  for (const auto& p : pieces) EXPECT_FALSE(p.closed);
}

TEST(Dash, ZeroLengthDashesAreDotsAtEveryPosition) {
  // Dots at 0, 3, 6 and 9: the first point and the very end included.
  const FlatSubpath line{{{0, 5}, {9, 5}}, {1, 1}, false};
  const auto pieces = dash_subpath(line, std::vector<double>{0, 3}, 0);
  ASSERT_EQ(pieces.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(pieces[i].points.front().x, 3.0 * static_cast<double>(i));

  StrokeParams p = pen(2, LineCap::Round);
  p.dashes = {0, 3};
  const Cover cv = stroke_cover(Path{{Subpath{false, {sharp(0, 5), sharp(9, 5)}}}}, p, {-5, 0, 15, 10});
  EXPECT_NEAR(cv.area(), 4 * kPi, 1e-3);
  // Butt caps draw nothing for them.
  p.cap = LineCap::Butt;
  EXPECT_TRUE(stroke_outline(Path{{Subpath{false, {sharp(0, 5), sharp(9, 5)}}}}, p, 0.01).edges.empty());
}

TEST(Dash, RoundCapsAndDotsAreTheCirclePolygonAtEachEnd) {
  // The caps of a stroke share their vertices' offsets from the centre: each must still be exactly
  // the circle polygon at its own end, dashes and dots alike.
  const FlatSubpath line{{{0, 5}, {30, 5}}, {1, 1}, false};
  struct Case {
    std::vector<double> dashes;
    std::vector<double> ends;  // x of every cap
  };
  const Case cases[] = {
      {{4, 2}, {0, 4, 6, 10, 12, 16, 18, 22, 24, 28}},
      {{0, 5}, {0, 5, 10, 15, 20, 25, 30}},
  };
  for (const Case& c : cases) {
    StrokeParams p = pen(3, LineCap::Round);
    p.dashes = c.dashes;
    const auto polys = stroke_subpaths(std::span(&line, 1), p, 0.01);
    std::vector<OutlinePolygon> expected;
    for (double x : c.ends) expected.push_back(circle_polygon({x, 5}, 1.5, 0.01));
    std::vector<OutlinePolygon> caps;
    for (OutlinePolygon poly : polys) {
      if (poly.size() != expected[0].size()) continue;
      if (std::find(expected.begin(), expected.end(), poly) == expected.end())
        std::reverse(poly.begin(), poly.end());
      caps.push_back(poly);
    }
    ASSERT_EQ(caps.size(), c.ends.size());
    for (const OutlinePolygon& cap : caps)
      EXPECT_NE(std::find(expected.begin(), expected.end(), cap), expected.end());
    for (const OutlinePolygon& e : expected) EXPECT_NE(std::find(caps.begin(), caps.end(), e), caps.end());
  }
}

TEST(Dash, DashedStrokeCoverage) {
  StrokeParams p = pen(2);
  p.dashes = {2, 1};
  const Cover cv = stroke_cover(polyline({{0, 5}, {10, 5}}, false), p, {0, 0, 12, 10});
  EXPECT_NEAR(cv.area(), 2 * 7, 1e-9);
  EXPECT_FLOAT_EQ(cv.at(2, 4), 0.0f);
  EXPECT_FLOAT_EQ(cv.at(3, 4), 1.0f);
}

TEST(Stroke, HostileValuesStayFiniteAndBounded) {
  const Path good = polyline({{0, 10}, {10, 10}, {10, 20}}, false);
  const Path nan_point = polyline({{0, 10}, {kNaN, 10}, {10, 20}, {15, 20}}, false);
  const Path huge = polyline({{-1e300, 10}, {1e300, 10}, {1e300, kInf}}, false);
  struct Case {
    const Path* path;
    StrokeParams params;
    double tolerance;
  };
  StrokeParams fine_dashes = pen(1);
  fine_dashes.dashes = {1e-300, 1};
  StrokeParams nan_dashes = pen(2, LineCap::Round);
  nan_dashes.dashes = {kNaN, 1, 2};
  nan_dashes.dash_offset = kInf;
  const Case cases[] = {
      {&good, pen(kNaN), 0.01},
      {&good, pen(kInf), 0.01},
      {&good, pen(-3), 0.01},
      {&good, pen(1e300, LineCap::Round, LineJoin::Round), 0.01},
      {&good, pen(4, LineCap::Round, LineJoin::Round), kNaN},
      {&good, pen(4, LineCap::Round, LineJoin::Round), -1},
      {&good, pen(4, LineCap::Square, LineJoin::Miter, kNaN), 0.01},
      {&nan_point, pen(4, LineCap::Round, LineJoin::Round), 0.01},
      {&huge, pen(4, LineCap::Round, LineJoin::Round), 0.01},
      {&huge, fine_dashes, 0.01},
      {&good, nan_dashes, 0.01},
  };
  for (const Case& c : cases) {
    const FlattenedPath fp = stroke_outline(*c.path, c.params, c.tolerance);
    for (const PathEdge& e : fp.edges) {
      ASSERT_TRUE(std::isfinite(e.x_top) && std::isfinite(e.y_top) && std::isfinite(e.y_bottom));
    }
    const Cover cv = cover(fp, {-20, 0, 30, 30});
    for (float v : cv.values) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  }
  // Invalid widths stroke nothing; a NaN tolerance still strokes.
  EXPECT_TRUE(stroke_outline(good, pen(kNaN), 0.01).edges.empty());
  EXPECT_NEAR(cover(stroke_outline(good, pen(2, LineCap::Butt), kNaN), {-20, 0, 30, 30}).area(), 40, 1e-9);
}

TEST(Stroke, OutlineSizeIsCapped) {
  // A long zigzag with a wide pen and round joins would need more points than the cap allows.
  FlatSubpath zigzag;
  for (int i = 0; i < 40000; ++i) zigzag.points.push_back({i * 0.1, (i % 2) * 1.0});
  const auto polys = stroke_subpaths(std::span(&zigzag, 1), pen(1000, LineCap::Round, LineJoin::Round), 0.01);
  size_t points = 0;
  for (const auto& p : polys) points += p.size();
  EXPECT_GT(points, kMaxOutlinePoints / 2);
  EXPECT_LE(points, kMaxOutlinePoints);
}

TEST(Stroke, CirclePolygonKeepsTheAreaWithFewVertices) {
  struct Case {
    double radius, tolerance;
    size_t vertices;
  };
  // 8 at least; 2 acos(1 - t / r) per step otherwise; the finest step is 0.01 rad.
  for (const Case& c : {Case{2, 5, 8}, Case{2, 0.5, 8}, Case{100, 0.01, 223}, Case{1e9, 0.01, 629}}) {
    const OutlinePolygon poly = circle_polygon({3, 4}, c.radius, c.tolerance);
    EXPECT_EQ(poly.size(), c.vertices);
    double twice = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point a = poly[i], b = poly[(i + 1) % poly.size()];
      twice += a.x * b.y - b.x * a.y;
    }
    EXPECT_NEAR(twice / 2, kPi * c.radius * c.radius, 1e-9 * c.radius * c.radius);
  }
}

}  // namespace
}  // namespace qv::vector::stroke_test

namespace qv::vector::stroke_test {
namespace {

// Strips and joins are merged into runs, one polygon each, instead of filling every piece as its own
// polygon. As chains a run is the sum of its pieces, so the covered area is the same and only the
// rounding of the area sums moves: by the owner's rule a merged outline may move a coverage value by
// at most 1e-6 against the outline of separate pieces. Random polylines and curves, widths from
// hairlines to wider than the turns, every join and cap, dashes and closed subpaths.
TEST(Stroke, MergedRunsCoverWhatSeparatePiecesCover) {
  std::mt19937 rng(20);
  std::uniform_real_distribution<double> u(0, 1);
  const LineJoin joins[] = {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel};
  const LineCap caps[] = {LineCap::Butt, LineCap::Round, LineCap::Square};
  const Rect r{-10, -10, 110, 110};
  float worst = 0;
  size_t merged_fewer = 0;
  for (int k = 0; k < 300; ++k) {
    Subpath sp{u(rng) < 0.25, {}};
    const int knots = 2 + static_cast<int>(u(rng) * 9);
    const bool curvy = u(rng) < 0.5;
    for (int i = 0; i < knots; ++i) {
      const Point p{5 + 90 * u(rng), 5 + 90 * u(rng)};
      if (curvy) {
        const Point t{40 * (u(rng) - 0.5), 40 * (u(rng) - 0.5)};
        sp.knots.push_back(Knot{p, p - t, p + t, u(rng) < 0.7});
      } else {
        sp.knots.push_back(Knot{p, p, p, false});
      }
    }
    // Now and then a knot repeated or the path turning straight back.
    if (u(rng) < 0.2) sp.knots.insert(sp.knots.begin() + 1, sp.knots[1]);
    if (u(rng) < 0.2 && !curvy) sp.knots.push_back(sp.knots[sp.knots.size() - 2]);
    StrokeParams p;
    p.width = std::exp(std::log(0.05) + (std::log(40.0) - std::log(0.05)) * u(rng));
    p.join = joins[k % 3];
    p.cap = caps[(k / 3) % 3];
    p.miter_limit = 1 + 9 * u(rng);
    if (k % 4 == 3) {
      p.dashes = {1 + 20 * u(rng), 0.5 + 10 * u(rng)};
      p.dash_offset = 10 * u(rng);
    }
    const Path path{{sp}};
    const FlattenedPath merged = stroke_outline(path, p, kFlattenTolerance);
    const FlattenedPath apart = detail::stroke_outline_apart(path, p, kFlattenTolerance);
    if (merged.edges.size() < apart.edges.size()) ++merged_fewer;
    const CoverageBuffer a = flattened_coverage(merged, r);
    const CoverageBuffer b = flattened_coverage(apart, r);
    for (size_t i = 0; i < a.size(); ++i) {
      const float d = std::fabs(a[i] - b[i]);
      worst = std::max(worst, d);
      ASSERT_LE(d, 1e-6f) << "stroke " << k << " width " << p.width << " pixel " << i;
    }
  }
  EXPECT_GT(merged_fewer, 150u);  // the merging happens
  RecordProperty("worst", std::to_string(worst * 1e9) + " e-9");
}

// Anchors where a smooth path turns gently get no join polygon: the strips turn there at the miter
// offset corner, which is what a miter within its limit adds to them, and within the tolerance of a
// round join's arc. Held against the outline of separate pieces with a join at every anchor: smooth
// waves with corners among them, widths from hairlines to wider than the waves' turns, miter limits
// down to 1 (where a gentle miter is a bevel and must stay one), all three joins, dashes now and
// then. Miter and bevel joins cover the same area (coverage within the 1e-6 of a merged outline);
// round ones differ only by the slivers between the arc and its corner, at most twice the tolerance
// deep.
TEST(Stroke, GentleJoinsAtAnchorsAreTheStripsCorner) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  const LineJoin joins[] = {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel};
  const Rect r{-10, -10, 130, 90};
  constexpr double kTolerance = 0.01;
  size_t fewer = 0;
  for (int k = 0; k < 90; ++k) {
    Subpath sp{u(rng) < 0.2, {}};
    const int knots = 3 + static_cast<int>(u(rng) * 30);
    const double amplitude = 5 + 30 * u(rng), period = 0.1 + 0.6 * u(rng), step = 100.0 / knots;
    auto at = [&](int i) { return Point{5 + i * step, 40 + amplitude * std::sin(i * period)}; };
    // Every third stroke is a polyline turning by up to 30 degrees at each point instead, so gentle
    // turns of every size meet the limits of the rule.
    const bool polyline = k % 3 == 1;
    Point q{5, 40};
    double heading = 0;
    for (int i = 0; i < knots; ++i) {
      if (polyline) {
        sp.knots.push_back(sharp(q.x, q.y));
        heading = std::clamp(heading + (u(rng) - 0.5) * 1.05, -1.2, 1.2);
        q = q + Point{std::cos(heading), std::sin(heading)} * (3 + 5 * u(rng));
        continue;
      }
      const Point p = at(i), prev = at(i - 1), next = at(i + 1);
      const Point t{(next.x - prev.x) / 6, (next.y - prev.y) / 6};
      const bool corner = u(rng) < 0.15;
      sp.knots.push_back(Knot{p, corner ? p : p - t, corner ? p : p + t, !corner});
    }
    StrokeParams p;
    p.width = std::exp(std::log(0.1) + (std::log(30.0) - std::log(0.1)) * u(rng));
    p.join = joins[k % 3];
    p.cap = k % 2 ? LineCap::Round : LineCap::Butt;
    p.miter_limit = k % 4 == 0 ? 1 : 1 + 5 * u(rng);
    if (k % 5 == 4) p.dashes = {3 + 20 * u(rng), 1 + 8 * u(rng)};
    const Path path{{sp}};
    const FlattenedPath outline = stroke_outline(path, p, kTolerance);
    const FlattenedPath every = detail::stroke_outline_every_join(path, p, kTolerance);
    if (detail::stroke_outline_apart(path, p, kTolerance).edges.size() < every.edges.size()) ++fewer;
    const CoverageBuffer a = flattened_coverage(outline, r);
    const CoverageBuffer b = flattened_coverage(every, r);
    const bool round = p.join == LineJoin::Round;
    const float bound = round ? static_cast<float>(3 * kTolerance) : 1e-6f;
    double diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      diff += double{a[i]} - double{b[i]};
      ASSERT_LE(std::fabs(a[i] - b[i]), bound) << "stroke " << k << " width " << p.width << " pixel " << i;
    }
    // A round join taken as the corner gains the sliver between its chord and the corner: at most
    // the chord (the turn is below the arc's step, sqrt(8 tolerance / half width) radians) times
    // twice the tolerance, over half.
    if (round) {
      EXPECT_LE(std::abs(diff), knots * std::sqrt(8 * kTolerance * p.width / 2) * kTolerance) << "stroke " << k;
    }
  }
  // The rule applies in most strokes it can (miter limits above 1, miter and round joins).
  EXPECT_GT(fewer, 25u);
}

}  // namespace
}  // namespace qv::vector::stroke_test
