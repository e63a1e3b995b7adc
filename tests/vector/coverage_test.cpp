// Flattening and exact coverage: fill rules, combine operations, inversion, crossings, banding and
// hostile coordinates.
#include "vector/coverage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>

#include "base/fault.hpp"
#include "vector/stroke.hpp"
#include "vector/total_order.hpp"

namespace qv::vector::coverage_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kK = 0.5522847498307935;

Knot sharp(double x, double y) {
  return Knot{{x, y}, {x, y}, {x, y}, false};
}

Subpath polygon(std::initializer_list<Point> pts, SubpathOp op = SubpathOp::Combine, bool closed = true) {
  Subpath sp{closed, {}, op};
  for (Point p : pts) sp.knots.push_back(sharp(p.x, p.y));
  return sp;
}

Subpath square(double x0, double y0, double x1, double y1, SubpathOp op = SubpathOp::Combine) {
  return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, op);
}

Subpath circle(double cx, double cy, double r, bool clockwise = true) {
  const double k = kK * r;
  Subpath sp{true,
             {Knot{{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}},
              Knot{{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}},
              Knot{{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}},
              Knot{{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}}}};
  if (!clockwise) {
    std::reverse(sp.knots.begin(), sp.knots.end());
    for (Knot& kn : sp.knots) std::swap(kn.in_ctrl, kn.out_ctrl);
  }
  return sp;
}

std::vector<float> cover(const Path& p, const Rect& r) {
  auto c = path_coverage(p, r);
  return {c.begin(), c.end()};
}

float at(const std::vector<float>& c, const Rect& r, int x, int y) {
  return c[static_cast<size_t>(y - r.y0) * r.width() + (x - r.x0)];
}

double sum(const std::vector<float>& c) {
  return std::accumulate(c.begin(), c.end(), 0.0);
}

TEST(Flatten, StraightCurvesAndDegenerateSegments) {
  // Control points on the chord: only the end points.
  Subpath straight{false, {Knot{{0, 0}, {0, 0}, {3, 0}}, Knot{{10, 0}, {6, 0}, {10, 0}}}};
  auto f = flatten_subpath(straight, 0.01);
  EXPECT_EQ(f.points, (std::vector<Point>{{0, 0}, {10, 0}}));
  EXPECT_EQ(f.knot_flags, (std::vector<uint8_t>{1, 1}));

  // All four points equal: no new point, and the anchor keeps flag 1.
  f = flatten_subpath(Subpath{false, {sharp(4, 4), sharp(4, 4)}}, 0.01);
  EXPECT_EQ(f.points.size(), 1u);

  // A closed subpath whose last anchor repeats the first does not repeat the point.
  f = flatten_subpath(polygon({{0, 0}, {5, 0}, {5, 5}, {0, 0}}), 0.01);
  EXPECT_EQ(f.points, (std::vector<Point>{{0, 0}, {5, 0}, {5, 5}}));
  EXPECT_TRUE(f.closed);

  // A curve: interior samples flagged 0, anchors 1, every sample on the curve.
  f = flatten_subpath(circle(0, 0, 50), 0.01);
  ASSERT_GT(f.points.size(), 40u);
  size_t anchors = 0;
  for (size_t i = 0; i < f.points.size(); ++i) {
    anchors += f.knot_flags[i];
    EXPECT_NEAR(std::hypot(f.points[i].x, f.points[i].y), 50.0, 0.03);
  }
  EXPECT_EQ(anchors, 4u);
}

// The edge list comes out ordered by top, edges with equal tops in the order they were added, and
// each link names the edge that continues its edge downward; the bounds are those of the kept
// segments' ends. Held against a plain stable sort of the segments for lists sorted band by band
// (many short runs, ties on a half-pixel grid, -0 and +0, a crowded band), by merging runs (few
// edges, an unbounded spread), merged into an earlier operand's edges, and with points that are not
// finite (their segments dropped) among finite polylines.
TEST(Flatten, EdgeListIsStablySortedAndLinked) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  auto zigzags = [&](int lines, int points, double height) {
    std::vector<std::vector<Point>> out(lines);
    for (auto& pl : out)
      for (int i = 0; i < points; ++i) {
        const double y = std::round(u(rng) * height * 2) / 2;
        pl.push_back({u(rng) * 50, y == 0 && u(rng) < 0.5 ? -0.0 : y});
      }
    return out;
  };
  std::vector<std::vector<Point>> crowded(1);
  for (int i = 0; i < 300; ++i) crowded[0].push_back({i * 0.5, i % 2 ? 0.25 + i * 1e-3 : 0.0});
  crowded[0].push_back({0, 900});
  auto with_holes = [&](std::vector<std::vector<Point>> lines) {
    const double holes[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (size_t l = 0; l < lines.size(); l += 2)
      for (size_t i = l % 3; i < lines[l].size(); i += 7)
        (i % 2 ? lines[l][i].x : lines[l][i].y) = holes[i % 2];
    return lines;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<std::vector<Point>>> operands;
  };
  const Case cases[] = {
      {"short runs and ties", {zigzags(12, 40, 30)}},
      {"a crowded band", {crowded}},
      {"few edges", {zigzags(2, 9, 10)}},
      {"tops too far apart for bands", {{{{0, -1e308}, {5, 3}, {1, 1e308}}}, zigzags(3, 40, 8)}},
      {"two operands", {zigzags(5, 30, 20), zigzags(6, 30, 20)}},
      {"points that are not finite", {with_holes(zigzags(8, 40, 30))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlattenedPath fp;
    std::vector<PathEdge> expected;
    Point lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (const auto& polylines : c.operands) {
      const auto operand = static_cast<uint32_t>(fp.operands.size());
      add_polylines(fp, polylines, 0, 0);
      for (const auto& pl : polylines)
        for (size_t i = 0; i < pl.size(); ++i) {
          const Point a = pl[i], b = pl[(i + 1) % pl.size()];
          if (!std::isfinite(a.x + a.y + b.x + b.y)) continue;
          lo = {std::min({lo.x, a.x, b.x}), std::min({lo.y, a.y, b.y})};
          hi = {std::max({hi.x, a.x, b.x}), std::max({hi.y, a.y, b.y})};
          if (a.y == b.y) continue;
          const Point top = a.y < b.y ? a : b, bottom = a.y < b.y ? b : a;
          expected.push_back({top.x, top.y, bottom.y, 0, a.y < b.y ? 1 : -1, operand});
        }
      std::stable_sort(expected.begin(), expected.end(), [](const PathEdge& l, const PathEdge& r) {
        return total_order_key(l.y_top) < total_order_key(r.y_top);
      });
    }
    ASSERT_EQ(fp.edges.size(), expected.size());
    ASSERT_EQ(fp.links.size(), fp.edges.size());
    ASSERT_TRUE(fp.has_bounds);
    EXPECT_TRUE(fp.min == lo && fp.max == hi);
    size_t linked = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const PathEdge& e = fp.edges[i];
      ASSERT_TRUE(std::memcmp(&e.x_top, &expected[i].x_top, sizeof(double)) == 0 &&
                  std::memcmp(&e.y_top, &expected[i].y_top, sizeof(double)) == 0 &&
                  e.y_bottom == expected[i].y_bottom && e.winding == expected[i].winding &&
                  e.operand == expected[i].operand)
          << i;
      if (fp.links[i] == kNoEdge) continue;
      ++linked;
      const PathEdge& next = fp.edges[fp.links[i]];
      EXPECT_EQ(next.y_top, e.y_bottom) << i;
      EXPECT_NEAR(next.x_top, e.x_top + (e.y_bottom - e.y_top) * e.dxdy, 1e-6 * (1 + std::abs(next.x_top))) << i;
      EXPECT_EQ(next.winding, e.winding) << i;
    }
    EXPECT_GT(linked, 0u);
  }
}

// A path of many segments has its curves' piece counts worked out once, for the size budget, and
// flattening reads them back segment by segment. Subpaths of every shape (one knot, closed, open,
// straight and curved segments mixed, one with over a hundred curves) must each flatten as they do
// alone, where their few segments leave the counts to flattening itself.
TEST(Flatten, ManySegmentsFlattenAsEachSubpathAlone) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 100);
  Path path;
  path.subpaths.push_back(polygon({{1, 1}}));
  for (int k = 0; k < 12; ++k) {
    Subpath sp{k % 3 == 0, {}};
    const int knots = k == 5 ? 140 : 1 + k % 5;
    for (int i = 0; i < knots; ++i) {
      const Point p{u(rng), u(rng)};
      const bool curved = (i + k) % 3 != 0;
      const Point t{curved ? u(rng) / 5 - 10 : 0, curved ? u(rng) / 5 - 10 : 0};
      sp.knots.push_back(Knot{p, p - t, p + t, curved});
    }
    path.subpaths.push_back(sp);
  }
  path.subpaths.push_back(circle(50, 50, 20));
  const std::vector<FlatSubpath> all = flatten_subpaths(path, kFlattenTolerance);
  ASSERT_EQ(all.size(), path.subpaths.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const FlatSubpath alone = flatten_subpath(path.subpaths[i], kFlattenTolerance);
    ASSERT_EQ(all[i].points.size(), alone.points.size()) << i;
    EXPECT_TRUE(all[i].points == alone.points) << i;
    EXPECT_TRUE(all[i].knot_flags == alone.knot_flags) << i;
  }
}

TEST(Coverage, AxisAlignedSquareIsExact) {
  const Rect r{0, 0, 8, 8};
  Path p{{square(2, 3, 5, 6)}};
  auto c = cover(p, r);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(at(c, r, x, y), (x >= 2 && x <= 4 && y >= 3 && y <= 5) ? 1.0f : 0.0f) << x << "," << y;

  auto shifted = cover(Path{{square(2.5, 3, 5.5, 6)}}, r);
  EXPECT_FLOAT_EQ(at(shifted, r, 2, 4), 0.5f);
  EXPECT_FLOAT_EQ(at(shifted, r, 3, 4), 1.0f);
  EXPECT_FLOAT_EQ(at(shifted, r, 5, 4), 0.5f);
  EXPECT_FLOAT_EQ(at(shifted, r, 6, 4), 0.0f);

  // The same shape seen through a rect elsewhere gives the same pixel values.
  const Rect off{-3, 1, 6, 7};
  auto c2 = cover(p, off);
  for (int y = off.y0; y < off.y1; ++y)
    for (int x = off.x0; x < off.x1; ++x) {
      const bool in_r = r.contains(x, y);
      EXPECT_EQ(at(c2, off, x, y), in_r ? at(c, r, x, y) : 0.0f);
    }
}

TEST(Coverage, InvertedAndEmptyPaths) {
  const Rect r{0, 0, 6, 4};
  auto none = cover(Path{}, r);
  EXPECT_EQ(sum(none), 0.0);
  Path inv{{}, FillRule::NonZero, true};
  auto all = cover(inv, r);
  EXPECT_EQ(sum(all), 24.0);

  inv.subpaths.push_back(square(1, 1, 3, 3));
  auto hole = cover(inv, r);
  EXPECT_EQ(at(hole, r, 0, 0), 1.0f);
  EXPECT_EQ(at(hole, r, 1, 1), 0.0f);
  EXPECT_EQ(at(hole, r, 3, 2), 1.0f);
  EXPECT_EQ(sum(hole), 20.0);

  EXPECT_TRUE(path_coverage(Path{{square(0, 0, 1, 1)}}, Rect{5, 5, 5, 9}).empty());
}

TEST(Coverage, OpenSubpathFillsLikeClosed) {
  const Rect r{0, 0, 12, 12};
  Subpath open = circle(6, 6, 4.3);
  open.closed = false;
  auto a = cover(Path{{open}}, r);
  auto b = cover(Path{{polygon({{1.2, 1}, {9.7, 2}, {3, 10.5}}, SubpathOp::Combine, false)}}, r);
  auto b_closed = cover(Path{{polygon({{1.2, 1}, {9.7, 2}, {3, 10.5}})}}, r);
  EXPECT_EQ(b, b_closed);
  // The open circle's missing closing segment is its last quarter: it fills as a 3/4 circle plus the
  // triangle the chord closes, not as nothing.
  EXPECT_GT(sum(a), 0.75 * std::numbers::pi * 4.3 * 4.3);
}

TEST(Coverage, FillRulesAndCombineOperations) {
  const Rect r{0, 0, 12, 6};
  const Subpath a = square(1, 1, 7, 5);
  struct Case {
    const char* what;
    Path path;
    float left, overlap, right;  // pixels (2,2), (5,2), (9,2)
  };
  Subpath reversed = square(4, 1, 10, 5, SubpathOp::Join);
  std::reverse(reversed.knots.begin(), reversed.knots.end());
  const Case cases[] = {
      {"join nonzero same orientation", Path{{a, square(4, 1, 10, 5, SubpathOp::Join)}}, 1, 1, 1},
      {"join even-odd", Path{{a, square(4, 1, 10, 5, SubpathOp::Join)}, FillRule::EvenOdd}, 1, 0, 1},
      {"join nonzero opposite orientation", Path{{a, reversed}}, 1, 0, 1},
      {"combine", Path{{a, square(4, 1, 10, 5, SubpathOp::Combine)}}, 1, 1, 1},
      {"subtract", Path{{a, square(4, 1, 10, 5, SubpathOp::Subtract)}}, 1, 0, 0},
      {"intersect", Path{{a, square(4, 1, 10, 5, SubpathOp::Intersect)}}, 0, 1, 0},
      {"exclude", Path{{a, square(4, 1, 10, 5, SubpathOp::Exclude)}}, 1, 0, 1},
      {"first op ignored", Path{{square(1, 1, 7, 5, SubpathOp::Subtract), square(4, 1, 10, 5)}}, 1, 1, 1},
      {"even-odd operands under exclude stay independent",
       Path{{a, square(4, 1, 10, 5, SubpathOp::Exclude)}, FillRule::EvenOdd}, 1, 0, 1},
      {"inverted subtract", Path{{a, square(4, 1, 10, 5, SubpathOp::Subtract)}, FillRule::NonZero, true}, 0,
       1, 1},
  };
  for (const Case& c : cases) {
    auto v = cover(c.path, r);
    EXPECT_EQ(at(v, r, 2, 2), c.left) << c.what;
    EXPECT_EQ(at(v, r, 5, 2), c.overlap) << c.what;
    EXPECT_EQ(at(v, r, 9, 2), c.right) << c.what;
  }
}

TEST(Coverage, CrossingEdgesInsideOneRowAreExact) {
  // Bow tie (a triangle above and one below) whose edges cross at (2.5, 2.5), inside pixel (2, 2):
  // the row must be split at the crossing, giving a quarter from each triangle there and nothing
  // beside it.
  const Rect r{0, 0, 5, 5};
  auto c = cover(Path{{polygon({{0, 0}, {5, 0}, {0, 5}, {5, 5}})}}, r);
  EXPECT_NEAR(at(c, r, 2, 2), 0.5f, 1e-6);
  EXPECT_NEAR(at(c, r, 1, 2), 0.0f, 1e-6);
  EXPECT_NEAR(at(c, r, 3, 2), 0.0f, 1e-6);
  EXPECT_NEAR(at(c, r, 2, 1), 1.0f, 1e-6);
  EXPECT_NEAR(at(c, r, 0, 0), 0.5f, 1e-6);
  EXPECT_NEAR(sum(c), 12.5, 1e-5);
}

TEST(Coverage, CurvesCoverTheirArea) {
  const Rect r{0, 0, 64, 64};
  for (bool cw : {true, false}) {
    auto c = cover(Path{{circle(31.3, 30.7, 20.25, cw)}}, r);
    // Flattening within 0.01 of the curve bounds the area error by about 0.01 x perimeter.
    EXPECT_NEAR(sum(c), std::numbers::pi * 20.25 * 20.25, 2 * std::numbers::pi * 20.25 * 0.01);
    EXPECT_EQ(at(c, r, 31, 30), 1.0f);
    EXPECT_EQ(at(c, r, 5, 5), 0.0f);
  }
  // A ring needs the inner circle in the outer one's operand (Join): reversed under NonZero, or any
  // orientation under EvenOdd. As a separate Combine operand it just unites with the disc.
  auto join = [](Subpath sp) {
    sp.op = SubpathOp::Join;
    return sp;
  };
  const double ring_area = std::numbers::pi * 300, tol = 2 * std::numbers::pi * 30 * 0.01;
  EXPECT_NEAR(sum(cover(Path{{circle(32, 32, 20), join(circle(32, 32, 10, false))}}, r)), ring_area, tol);
  EXPECT_NEAR(sum(cover(Path{{circle(32, 32, 20), join(circle(32, 32, 10))}, FillRule::EvenOdd}, r)),
              ring_area, tol);
  EXPECT_NEAR(sum(cover(Path{{circle(32, 32, 20), join(circle(32, 32, 10))}}, r)), std::numbers::pi * 400,
              tol);
  EXPECT_NEAR(sum(cover(Path{{circle(32, 32, 20), circle(32, 32, 10, false)}}, r)), std::numbers::pi * 400,
              tol);
}

TEST(Coverage, BandedEqualsSinglePassBitForBit) {
  // Large enough to be banded; curves, crossings, several operands and non-integer edges.
  Path p{{circle(150.3, 170.8, 140.1), square(20.25, 40.5, 260.75, 90.125, SubpathOp::Exclude),
          polygon({{10, 300}, {290, 20.5}, {280, 330}, {5.5, 12}}, SubpathOp::Combine),
          circle(100, 100, 30, false)},
         FillRule::EvenOdd};
  FlattenedPath fp = flatten_path(p, kFlattenTolerance);
  for (const Rect r : {Rect{-7, -3, 301, 347}, Rect{13, 29, 290, 320}}) {
    ASSERT_GT(r.area(), 65536u);
    auto banded = flattened_coverage(fp, r);
    std::vector<float> single(r.area());
    rasterize_rows(fp, r, single);
    ASSERT_EQ(banded.size(), single.size());
    EXPECT_EQ(std::memcmp(banded.data(), single.data(), single.size() * sizeof(float)), 0);
    // Any row seen on its own equals the same row inside the whole.
    for (int32_t y : {r.y0, r.y0 + 31, r.y0 + 32, r.y0 + 100, r.y1 - 1}) {
      std::vector<float> row(r.width());
      rasterize_rows(fp, Rect{r.x0, y, r.x1, y + 1}, row);
      EXPECT_EQ(std::memcmp(row.data(), single.data() + (y - r.y0) * r.width(), row.size() * 4), 0) << y;
    }
  }
}

// 8-bit coverage is the f32 coverage quantised, value for value: banded on the pool or in one pass,
// inverted, several operands, both rules, rects hanging over the path, rows seen alone, and random
// polygons whose edges cross inside rows.
TEST(Coverage, EightBitOutputIsTheQuantisedFloatOutput) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-20, 320);
  std::vector<Path> paths{
      Path{{circle(150.3, 170.8, 140.1), square(20.25, 40.5, 260.75, 90.125, SubpathOp::Exclude),
            polygon({{10, 300}, {290, 20.5}, {280, 330}, {5.5, 12}}, SubpathOp::Combine),
            circle(100, 100, 30, false)},
           FillRule::EvenOdd},
      Path{{circle(160, 150, 149.5), circle(150, 160, 80, false)}},
  };
  paths.back().inverted = true;
  for (int k = 0; k < 4; ++k) {
    Subpath sp = polygon({{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}});
    sp.op = k % 2 ? SubpathOp::Intersect : SubpathOp::Combine;
    paths.push_back(Path{{circle(120, 130, 100), sp}, k < 2 ? FillRule::NonZero : FillRule::EvenOdd});
  }
  for (const Path& p : paths) {
    const FlattenedPath fp = flatten_path(p, kFlattenTolerance);
    for (const Rect r : {Rect{-7, -3, 301, 347}, Rect{13, 29, 290, 320}, Rect{40, 60, 47, 61}}) {
      const CoverageBuffer f = flattened_coverage(fp, r);
      std::vector<uint8_t> want(f.size()), banded(f.size()), single(f.size());
      std::transform(f.begin(), f.end(), want.begin(), to_a8);
      flattened_coverage_a8_into(fp, r, banded);
      rasterize_rows_a8(fp, r, single);
      EXPECT_EQ(banded, want);
      EXPECT_EQ(single, want);
      const int32_t y = (r.y0 + r.y1) / 2;
      std::vector<uint8_t> row(r.width());
      rasterize_rows_a8(fp, Rect{r.x0, y, r.x1, y + 1}, row);
      EXPECT_TRUE(std::equal(row.begin(), row.end(), want.begin() + (y - r.y0) * r.width()));
    }
  }
  EXPECT_EQ(to_a8(0.0f), 0);
  EXPECT_EQ(to_a8(1.0f), 255);
  EXPECT_EQ(to_a8(0.5f), 128);
  EXPECT_EQ(to_a8(127.4999f / 255), 127);
}

// The runs of 8-bit rows at every vector level this processor has: exactly the run's bytes, whatever
// its length and its start's alignment (the wide stores overlap at the ends), nothing past it.
TEST(Coverage, EightBitRunsAtEveryVectorLevel) {
  using raster::VectorLevel;
  const VectorLevel best = raster::best_vector_level();
  for (const VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2, VectorLevel::Avx512}) {
    if (static_cast<int>(level) > static_cast<int>(best)) continue;
    for (const size_t n : {size_t{0}, size_t{1}, size_t{31}, size_t{64}, size_t{255}, size_t{256}, size_t{257},
                           size_t{287}, size_t{1000}, size_t{4099}})
      for (size_t offset = 0; offset < 64; offset += 7) {
        std::vector<uint8_t> buf(4096 + 256, 0xaa);
        detail::fill_a8_run(buf.data() + 64 + offset, n, 0x5c, level);
        for (size_t i = 0; i < buf.size(); ++i) {
          const bool inside = i >= 64 + offset && i < 64 + offset + n;
          ASSERT_EQ(buf[i], inside ? 0x5c : 0xaa) << static_cast<int>(level) << " n " << n << " at " << offset << " byte " << i;
        }
      }
  }
}

TEST(Coverage, HostileCoordinatesStayBoundedAndFinite) {
  const Rect r{0, 0, 40, 40};
  // NaN and infinite points drop only the segments touching them; the rest still fills.
  Path nan_path{{polygon({{2, 2}, {10, 2}, {kNaN, 5}, {10, 10}, {2, 10}})}};
  auto c = cover(nan_path, r);
  EXPECT_EQ(at(c, r, 5, 8), 1.0f);
  for (float v : c) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);

  const double big = 1e300, inf = std::numeric_limits<double>::infinity();
  Path hostile{{polygon({{-big, 3}, {big, 3.5}, {5, 1e-300}, {-big, -big}}),
                Subpath{true, {Knot{{0, 0}, {big, -big}, {-big, big}}, Knot{{30, 30}, {inf, 0}, {1e15, 3}}}},
                polygon({{1e12, 1}, {-1e12, 2}, {3, 1e12}}, SubpathOp::Intersect)}};
  for (double tol : {0.01, 0.0, -1.0, kNaN}) {
    FlattenedPath fp = flatten_path(hostile, tol);
    auto cov = flattened_coverage(fp, r);
    for (float v : cov) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
  }

  // Far-off control points push every cubic to its piece cap; the path as a whole stays within its
  // budget instead of growing with the number of such segments.
  Subpath wild{true, {}};
  for (int k = 0; k < 48; ++k) wild.knots.push_back(Knot{{k * 0.5, 5}, {-1e12, k * 1e11}, {1e12, -k * 1e11}});
  const FlattenedPath wild_fp = flatten_path(Path{{wild}}, kFlattenTolerance);
  EXPECT_LE(wild_fp.edges.size(), (size_t{1} << 21) + 48);
  EXPECT_GT(wild_fp.edges.size(), size_t{1} << 20);

  // A vertical edge a hair left of the rect counts once: the row is 1 up to x = 3, then 0 again.
  auto hair = cover(Path{{square(-1e-13, 0, 3, 2)}}, Rect{0, 0, 6, 1});
  EXPECT_EQ(hair, (std::vector<float>{1, 1, 1, 0, 0, 0}));
}

TEST(Coverage, BufferLengthIsAPrecondition) {
  std::vector<float> wrong(5);
  EXPECT_THROW(flattened_coverage_into(FlattenedPath{}, Rect{0, 0, 2, 2}, wrong), base::InternalFault);
  EXPECT_THROW(flattened_coverage(FlattenedPath{}, Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}),
               std::bad_alloc);
}

TEST(VectorMaskCoverage, EnabledDisabledEmptyAndDensity) {
  const Rect r{0, 0, 4, 1};
  VectorMask m{Path{{square(0, 0, 2, 1)}}, true, true, 1.0f, 5.0f};
  auto v = vector_mask_coverage(m, r);
  EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>{1, 1, 0, 0}));

  m.density = 0.5f;
  v = vector_mask_coverage(m, r);
  EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>{1, 1, 0.5f, 0.5f}));
  m.density = -2;  // clamped to 0: shows everything
  v = vector_mask_coverage(m, r);
  EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>(4, 1.0f)));

  const VectorMask disabled{Path{{square(0, 0, 2, 1)}}, false, true, 0.3f, 0};
  v = vector_mask_coverage(disabled, r);
  EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>(4, 1.0f)));

  VectorMask empty{Path{{Subpath{true, {}}}}, true, true, 1, 0};
  v = vector_mask_coverage(empty, r);
  EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>(4, 1.0f)));
  empty.path.inverted = true;
  v = vector_mask_coverage(empty, r);
  EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>(4, 0.0f)));
  empty.density = 0.25f;
  v = vector_mask_coverage(empty, r);
  EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>(4, 0.75f)));
}

}  // namespace
}  // namespace qv::vector::coverage_test

namespace qv::vector::coverage_test {
namespace {

// Random polygons and curves (self-intersecting, touching, several operands, both rules, inverted)
// through the chain rasteriser and the plain strip-by-strip one: the areas must agree.
TEST(Coverage, AgreesWithTheStripByStripForm) {
  uint64_t seed = 0x9e3779b97f4a7c15u;
  auto rnd = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return static_cast<double>(seed >> 11) / static_cast<double>(uint64_t{1} << 53);
  };
  const Rect r{-3, -2, 45, 41};
  for (int round = 0; round < 90; ++round) {
    Path p;
    p.fill_rule = rnd() < 0.5 ? FillRule::NonZero : FillRule::EvenOdd;
    p.inverted = rnd() < 0.2;
    const int subpaths = 1 + static_cast<int>(rnd() * 4);
    for (int s = 0; s < subpaths; ++s) {
      Subpath sp{rnd() < 0.8, {}, static_cast<SubpathOp>(static_cast<int>(rnd() * 5))};
      const int knots = 2 + static_cast<int>(rnd() * 7);
      for (int k = 0; k < knots; ++k) {
        // Coordinates on a half-pixel grid now and then, so ends and crossings meet row boundaries.
        auto coord = [&](double scale) {
          return rnd() < 0.3 ? std::round(rnd() * scale * 2) / 2 : rnd() * scale;
        };
        const Point a{coord(44) - 2, coord(42) - 2};
        const bool curved = rnd() < 0.6;
        const Point in = curved ? Point{a.x + (rnd() - 0.5) * 20, a.y + (rnd() - 0.5) * 20} : a;
        const Point out = curved ? Point{a.x + (rnd() - 0.5) * 20, a.y + (rnd() - 0.5) * 20} : a;
        sp.knots.push_back(Knot{a, in, out});
      }
      p.subpaths.push_back(sp);
    }
    // Some rounds add overlapping circles: long curved chains that touch and cross each other.
    if (round % 3 == 0)
      for (int k = 0; k < 6; ++k) {
        Subpath c = circle(rnd() * 40, rnd() * 40, 1 + rnd() * 15, rnd() < 0.5);
        c.op = rnd() < 0.5 ? SubpathOp::Join : SubpathOp::Combine;
        p.subpaths.push_back(c);
      }
    const FlattenedPath fp = flatten_path(p, kFlattenTolerance);
    std::vector<float> fast(r.area()), plain(r.area());
    rasterize_rows(fp, r, fast);
    detail::rasterize_rows_reference(fp, r, plain);
    double worst = 0;
    for (size_t i = 0; i < fast.size(); ++i) worst = std::max(worst, std::abs(double{fast[i]} - plain[i]));
    EXPECT_LT(worst, 2e-5) << "round " << round;
  }
}

// Stroke outlines are where boundaries meet at shared vertices (strip ends, joins, caps), often with
// one of them nearly horizontal, so rounding leaves them out of order by a hair. Such touches must
// not cut the strip: a row once took thousands of strips, each evaluating every chain. The work
// stays a few strips per chain end and crossing, and the areas stay those of the plain form.
// A wave of ten smooth cubics across 50 pixels; every fifth knot is a corner, so stroke strips end
// there and joins overlap them.
Subpath wave_subpath() {
  Subpath wave{false, {}};
  const int n = 10;
  auto on_wave = [](int i) { return Point{10 + i * 5.0, 60 + 40 * std::sin(i * 0.12)}; };
  for (int i = 0; i <= n; ++i) {
    const Point p = on_wave(i), t = (on_wave(std::min(i + 1, n)) - on_wave(std::max(i - 1, 0))) * (1.0 / 6);
    const bool corner = i % 5 == 0;
    wave.knots.push_back(Knot{p, corner ? p : p - t, corner ? p : p + t, !corner});
  }
  return wave;
}

double worst_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(double{a[i]} - b[i]));
  return worst;
}

TEST(Coverage, StrokeOutlineTouchesDoNotMultiplyStrips) {
  const Subpath wave = wave_subpath();
  const Rect r{0, 0, 80, 120};
  struct Case {
    LineJoin join;
    LineCap cap;
    bool dashed;
  };
  for (const Case c :
       {Case{LineJoin::Miter, LineCap::Butt, false}, Case{LineJoin::Round, LineCap::Round, false},
        Case{LineJoin::Bevel, LineCap::Butt, true}, Case{LineJoin::Round, LineCap::Round, true}}) {
    SCOPED_TRACE(static_cast<int>(c.join) * 2 + c.dashed);
    StrokeParams params;
    params.width = 8;
    params.miter_limit = 4;
    params.join = c.join;
    params.cap = c.cap;
    if (c.dashed) params.dashes = {6, 3};
    const FlattenedPath fp = stroke_outline(Path{{wave}}, params, kFlattenTolerance);
    std::vector<float> fast(r.area()), plain(r.area());
    const detail::RasterWork work = detail::rasterize_rows_work(fp, r, fast);
    detail::rasterize_rows_reference(fp, r, plain);
    ASSERT_GT(work.rows, 40u);
    EXPECT_LE(work.max_row_strips, 32u);
    EXPECT_LE(work.strips, 16 * work.rows);
    EXPECT_LT(worst_difference(fast, plain), 1e-6);
    // The counted pass is the ordinary one.
    std::vector<float> ordinary(r.area());
    rasterize_rows(fp, r, ordinary);
    EXPECT_EQ(ordinary, fast);
  }
}

// Round dots every 0.7 pixel along the wave overlap a dozen deep: rows hold fifty boundaries that
// cross one another, where each strip starts from the order the previous one ended in. The areas
// must still be those of the plain form.
TEST(Coverage, CrowdedCrossingRowsAgreeWithThePlainForm) {
  StrokeParams params;
  params.width = 8;
  params.cap = LineCap::Round;
  params.join = LineJoin::Round;
  params.dashes = {0, 0.7};
  const FlattenedPath fp = stroke_outline(Path{{wave_subpath()}}, params, kFlattenTolerance);
  const Rect r{0, 0, 80, 120};
  std::vector<float> fast(r.area()), plain(r.area());
  rasterize_rows(fp, r, fast);
  detail::rasterize_rows_reference(fp, r, plain);
  EXPECT_LT(worst_difference(fast, plain), 1e-6);
  // The dots fill the stroke's core: a pixel on the wave is covered.
  EXPECT_EQ(fast[static_cast<size_t>(60) * r.width() + 10], 1.0f);
}

// Outputs of millions of pixels are written past the caches, and their buffers are kept for reuse
// once freed. Neither may change a value: the streamed stores (rows whose length is no multiple of
// the vector width included) give what the plain pass gives, and a reused block shows nothing of
// the fill it held before.
TEST(Coverage, LargeOutputsAreStreamedAndTheirBuffersReused) {
  const Rect r{-3, 5, 2044, 2110};  // 2047 x 2105: above the streaming size, rows not 16-byte multiples
  Path p{{circle(1000.3, 1040.7, 1020.2), square(100.5, 200.25, 1900.75, 260.5, SubpathOp::Exclude)}};
  const FlattenedPath fp = flatten_path(p, kFlattenTolerance);
  std::vector<float> plain(r.area());
  detail::rasterize_rows_work(fp, r, plain);
  const float* first = nullptr;
  {
    const CoverageBuffer streamed = flattened_coverage(fp, r);
    ASSERT_EQ(streamed.size(), plain.size());
    EXPECT_EQ(std::memcmp(streamed.data(), plain.data(), plain.size() * sizeof(float)), 0);
    first = streamed.data();
  }
  const CoverageBuffer empty = path_coverage(Path{}, r);
  EXPECT_EQ(empty.data(), first);
  EXPECT_EQ(std::count(empty.begin(), empty.end(), 0.0f), static_cast<std::ptrdiff_t>(r.area()));
}

// Rows crossing many small shapes side by side: the boundaries of a row fall into groups apart in x,
// each evaluated on its own with the winding carried from the left. Shapes in a line that touch,
// share vertices on the half-pixel grid, overlap or stand alone (a steep sliver is a group of one
// boundary), under every combine operation, both rules and inversion, must give the plain form's
// areas; so must a stroked zigzag, whose joins overlap its strips.
TEST(Coverage, RowsOfApartShapesAgreeWithThePlainForm) {
  std::mt19937_64 rng(20);
  std::uniform_real_distribution<double> u(0, 1);
  const Rect r{-2, -1, 250, 23};
  // The last rounds put every shape in the first operand (all Join), where a group of one boundary
  // is evaluated without the general span walk.
  for (int round = 0; round < 100; ++round) {
    const bool one_operand = round >= 60;
    Path p;
    p.fill_rule = u(rng) < 0.5 ? FillRule::NonZero : FillRule::EvenOdd;
    p.inverted = u(rng) < 0.25;
    double x = -4 + 4 * u(rng);
    while (x < 250) {
      const double w = 1 + 9 * u(rng), top = -2 + 12 * u(rng), bottom = top + 2 + 14 * u(rng);
      auto snap = [&](double v) { return u(rng) < 0.4 ? std::round(v * 2) / 2 : v; };
      const double x0 = snap(x), x1 = snap(x + w), lean = (u(rng) - 0.5) * 12;
      auto op = static_cast<SubpathOp>(static_cast<int>(u(rng) * 5));
      if (one_operand && !p.subpaths.empty()) op = SubpathOp::Join;
      Subpath sp;
      switch (static_cast<int>(u(rng) * 4)) {
        case 0: sp = polygon({{x0, top}, {x1, top}, {x1 + lean, bottom}, {x0 + lean, bottom}}, op); break;
        case 1: sp = polygon({{x0, top}, {x1, (top + bottom) / 2}, {x0 + lean, bottom}}, op); break;
        case 2: sp = polygon({{x0, top}, {x0 + 0.3, top}, {x0 + 0.3 + lean, bottom}, {x0 + lean, bottom}}, op); break;
        default:
          sp = circle((x0 + x1) / 2, (top + bottom) / 2, w / 2, u(rng) < 0.5);
          sp.op = op;
      }
      p.subpaths.push_back(sp);
      // Mostly apart, now and then touching or overlapping the next shape.
      const double step = u(rng);
      x += step < 0.2 ? 0 : step < 0.35 ? w * 0.6 : w + 0.5 + 6 * u(rng);
    }
    const FlattenedPath fp = flatten_path(p, kFlattenTolerance);
    std::vector<float> fast(r.area()), plain(r.area());
    rasterize_rows(fp, r, fast);
    detail::rasterize_rows_reference(fp, r, plain);
    EXPECT_LT(worst_difference(fast, plain), 2e-5) << "round " << round;
  }
  Subpath zigzag{false, {}};
  for (int i = 0; i <= 24; ++i) zigzag.knots.push_back(sharp(4 + i * 10.3, i % 2 ? 3.5 : 19.25));
  for (const LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
    StrokeParams params;
    params.width = 3;
    params.miter_limit = 4;
    params.join = join;
    const FlattenedPath fp = stroke_outline(Path{{zigzag}}, params, kFlattenTolerance);
    std::vector<float> fast(r.area()), plain(r.area());
    rasterize_rows(fp, r, fast);
    detail::rasterize_rows_reference(fp, r, plain);
    EXPECT_LT(worst_difference(fast, plain), 1e-6) << static_cast<int>(join);
  }
}

// Groups of two boundaries that share their heights in a row: the sides of a wedge leaving its apex
// inside the row, the long sides of a flat slanted band (their x ranges overlap over the row while
// they keep their order), and the two sides of a flat bow tie, which cross inside the row and must
// be cut there. Rows of them, apart, in one or several operands, inverted or not.
TEST(Coverage, PairsSharingTheirHeightsAgreeWithThePlainForm) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  const Rect r{-2, -1, 250, 23};
  for (int round = 0; round < 80; ++round) {
    Path p;
    p.fill_rule = u(rng) < 0.5 ? FillRule::NonZero : FillRule::EvenOdd;
    p.inverted = u(rng) < 0.3;
    const bool one_operand = round % 2 == 0;
    double x = -3 + 3 * u(rng);
    while (x < 250) {
      auto snap = [&](double v) { return u(rng) < 0.3 ? std::round(v * 2) / 2 : v; };
      const double w = 2 + 14 * u(rng), y = snap(1 + 16 * u(rng)), h = 0.2 + 4 * u(rng);
      const double rise = (u(rng) - 0.5) * 1.6, x0 = snap(x);
      auto op = static_cast<SubpathOp>(static_cast<int>(u(rng) * 5));
      if (one_operand && !p.subpaths.empty()) op = SubpathOp::Join;
      Subpath sp;
      switch (static_cast<int>(u(rng) * 4)) {
        case 0: sp = polygon({{x0 + w / 2, y}, {x0 + w, y + h}, {x0, y + h}}, op); break;  // apex up
        case 1: sp = polygon({{x0, y}, {x0 + w, y}, {x0 + w / 2, y + h}}, op); break;      // apex down
        case 2: sp = polygon({{x0, y}, {x0 + w, y + rise}, {x0 + w, y + rise + h / 4}, {x0, y + h / 4}}, op); break;
        default: sp = polygon({{x0, y}, {x0 + w, y + h / 3}, {x0 + w, y}, {x0, y + h / 3}}, op); break;  // bow tie
      }
      p.subpaths.push_back(sp);
      x += w + 0.5 + 4 * u(rng);
    }
    const FlattenedPath fp = flatten_path(p, kFlattenTolerance);
    std::vector<float> fast(r.area()), plain(r.area());
    rasterize_rows(fp, r, fast);
    detail::rasterize_rows_reference(fp, r, plain);
    EXPECT_LT(worst_difference(fast, plain), 2e-5) << "round " << round;
  }
}

}  // namespace
}  // namespace qv::vector::coverage_test
