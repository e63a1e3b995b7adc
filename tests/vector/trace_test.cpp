// Tracing coverage into paths: exact contour points, corners, holes, saddles, borders, tolerance,
// cubic fitting, round trips through the rasteriser and hostile samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <limits>

#include "base/fault.hpp"
#include "vector/coverage.hpp"
#include "vector/trace.hpp"

namespace qv::vector::trace_test {
namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

struct Bitmap {
  Rect rect;
  std::vector<float> v;
  explicit Bitmap(Rect r, float fill = 0) : rect(r), v(r.area(), fill) {}
  float& at(int x, int y) { return v[static_cast<size_t>(y - rect.y0) * rect.width() + (x - rect.x0)]; }
  void fill(int x0, int y0, int x1, int y1, float value) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) at(x, y) = value;
  }
};

Bitmap disc(double cx, double cy, double r, Rect rect) {
  const double k = 0.5522847498307935 * r;
  const Subpath circle{true,
                       {Knot{{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}},
                        Knot{{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}},
                        Knot{{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}},
                        Knot{{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}}}};
  Bitmap b(rect);
  const auto c = path_coverage(Path{{circle}}, rect);
  b.v.assign(c.begin(), c.end());
  return b;
}

Path trace(const Bitmap& b, double tolerance = 0.1, float border = 0) {
  return trace_bitmap(b.v, b.rect, border, tolerance);
}

Point bezier(const Point p0, Point c1, Point c2, Point p3, double t) {
  const double mt = 1 - t;
  const double b0 = mt * mt * mt, b1 = 3 * mt * mt * t, b2 = 3 * mt * t * t, b3 = t * t * t;
  return {b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p3.x, b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p3.y};
}

// Every point of every segment of a closed subpath, sampled.
template <typename F>
void for_each_curve_point(const Subpath& sp, F&& f) {
  const size_t n = sp.knots.size();
  for (size_t i = 0; i < n; ++i) {
    const Knot& a = sp.knots[i];
    const Knot& b = sp.knots[(i + 1) % n];
    for (int s = 0; s <= 32; ++s) f(bezier(a.anchor, a.out_ctrl, b.in_ctrl, b.anchor, s / 32.0));
  }
}

TEST(TraceContours, SinglePixelIsADiamondAroundItsCentre) {
  Bitmap b({0, 0, 10, 10});
  b.at(5, 5) = 1;
  const auto contours = trace_contours(b.v, b.rect, 0);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_EQ(contours[0], (Contour{{5.5, 5}, {5, 5.5}, {5.5, 6}, {6, 5.5}}));

  // The level sits where the samples interpolate to 0.5.
  b.at(6, 5) = 0.75f;
  const auto shifted = trace_contours(b.v, b.rect, 0);
  ASSERT_EQ(shifted.size(), 1u);
  // Between the sample centres 6.5 (0.75) and 7.5 (0): a third of the way.
  EXPECT_TRUE(std::any_of(shifted[0].begin(), shifted[0].end(),
                          [](Point q) { return q.y == 5.5 && std::abs(q.x - (6.5 + 1 / 3.0)) < 1e-12; }));
}

TEST(TraceContours, SaddlesFollowTheMeanOfTheCell) {
  struct Case {
    float tl, tr, bl, br;
    size_t contours;
  };
  for (const Case& c : {Case{1, 0, 0, 1, 1}, Case{1, 0, 0, 0.9f, 2}, Case{0, 1, 1, 0, 1}, Case{0, 0.9f, 1, 0, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.tl << " " << c.tr << " / " << c.bl << " " << c.br);
    Bitmap b({0, 0, 2, 2});
    b.at(0, 0) = c.tl;
    b.at(1, 0) = c.tr;
    b.at(0, 1) = c.bl;
    b.at(1, 1) = c.br;
    EXPECT_EQ(trace_contours(b.v, b.rect, 0).size(), c.contours);
  }
}

TEST(TraceContours, ShapesTouchingTheRectCloseAlongItsBorder) {
  Bitmap b({-3, 7, 2, 10}, 1);
  const auto contours = trace_contours(b.v, b.rect, 0);
  ASSERT_EQ(contours.size(), 1u);
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (Point p : contours[0]) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  EXPECT_EQ((std::array{x0, y0, x1, y1}), (std::array{-3.0, 7.0, 2.0, 10.0}));
  // The same image on an inside border is uniform: nothing to trace. A hole in it still is.
  EXPECT_TRUE(trace_contours(b.v, b.rect, 1).empty());
  b.at(0, 8) = 0;
  EXPECT_EQ(trace_contours(b.v, b.rect, 1).size(), 1u);
}

TEST(TraceBitmap, SquareHasFourStraightSidesBetweenCorners) {
  Bitmap b({0, 0, 20, 20}, 1);
  const Path p = trace(b);
  ASSERT_EQ(p.subpaths.size(), 1u);
  const Subpath& sp = p.subpaths[0];
  EXPECT_TRUE(sp.closed);
  EXPECT_EQ(sp.op, SubpathOp::Combine);
  EXPECT_EQ(p.fill_rule, FillRule::NonZero);
  EXPECT_FALSE(p.inverted);
  // One sharp knot at each corner, where the sides meet (the level cuts the corner cells half a
  // sample in; the straight sides put it back); every other knot is smooth.
  EXPECT_EQ(std::count_if(sp.knots.begin(), sp.knots.end(), [](const Knot& k) { return !k.smooth; }), 4);
  for (const Knot& k : sp.knots) {
    if (k.smooth) continue;
    const double to_corner = std::min({std::hypot(k.anchor.x, k.anchor.y), std::hypot(k.anchor.x - 20, k.anchor.y),
                                       std::hypot(k.anchor.x, k.anchor.y - 20), std::hypot(k.anchor.x - 20, k.anchor.y - 20)});
    EXPECT_LT(to_corner, 1e-9);
  }
  // Every curve point lies on the square's sides.
  for_each_curve_point(sp, [](Point q) {
    const double side = std::min({std::abs(q.x), std::abs(q.x - 20), std::abs(q.y), std::abs(q.y - 20)});
    EXPECT_LT(side, 1e-6) << q.x << ", " << q.y;
    EXPECT_TRUE(q.x > -1e-6 && q.x < 20 + 1e-6 && q.y > -1e-6 && q.y < 20 + 1e-6) << q.x << ", " << q.y;
  });
}

TEST(TraceContours, OutlinesJoinAcrossTheBandsTheSamplesAreReadIn) {
  // Rows are read in bands of a few dozen: bars that cross band edges, and one running through many,
  // each come back as one closed outline with the bounds of its pixels.
  Bitmap b({0, 0, 300, 400});
  b.fill(10, 28, 290, 34, 1);
  b.fill(10, 60, 290, 66, 1);
  b.fill(20, 90, 40, 395, 1);
  b.fill(100, 95, 280, 390, 1);
  b.fill(150, 150, 200, 300, 0);  // a hole spanning bands
  const auto contours = trace_contours(b.v, b.rect, 0);
  ASSERT_EQ(contours.size(), 5u);
  std::vector<std::array<double, 4>> boxes;
  for (const Contour& c : contours) {
    std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
    for (Point p : c) box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
    boxes.push_back(box);
  }
  std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& c) { return std::tie(a[1], a[0]) < std::tie(c[1], c[0]); });
  // Half a pixel in at the cut corners, so the boxes are exact.
  const std::vector<std::array<double, 4>> want = {
      {10, 28, 290, 34}, {10, 60, 290, 66}, {20, 90, 40, 395}, {100, 95, 280, 390}, {150, 150, 200, 300}};
  EXPECT_EQ(boxes, want);
  // The whole samples and the same samples asked for band by band trace alike.
  const auto by_rows = trace_contours_by_rows(b.rect, 0, [&](int64_t r0, int64_t r1, std::span<float> out) {
    std::copy(b.v.begin() + r0 * 300, b.v.begin() + r1 * 300, out.begin());
  });
  EXPECT_EQ(by_rows, contours);
}

TEST(TraceBitmap, CornersStaySharpOffTheGridAndInHoles) {
  // A rectangle whose edges fall inside samples (a quarter covered) and a square hole: every corner is
  // where its sides meet, and the sides are straight.
  Bitmap b({0, 0, 40, 30});
  b.fill(5, 5, 35, 25, 1);
  for (int x = 5; x < 35; ++x) b.at(x, 4) = 0.25f;  // the level a third of the way from row 4 to row 5
  b.at(4, 4) = 0;
  b.fill(15, 10, 25, 20, 0);
  const Path p = trace(b);
  ASSERT_EQ(p.subpaths.size(), 2u);
  const std::vector<std::vector<Point>> corners = {
      {{5, 4.5 + 1 / 3.0}, {35, 4.5 + 1 / 3.0}, {35, 25}, {5, 25}}, {{15, 10}, {25, 10}, {25, 20}, {15, 20}}};
  for (size_t i = 0; i < 2; ++i) {
    const Subpath& sp = p.subpaths[i];
    std::vector<Point> sharp;
    for (const Knot& k : sp.knots)
      if (!k.smooth) sharp.push_back(k.anchor);
    ASSERT_EQ(sharp.size(), 4u) << i;
    for (Point want : corners[i]) {
      double best = 1e9;
      for (Point q : sharp) best = std::min(best, std::hypot(q.x - want.x, q.y - want.y));
      EXPECT_LT(best, 0.01) << i << ": " << want.x << ", " << want.y;
    }
  }
  // A disc has no corner to sharpen.
  const Path round = trace(disc(20, 20, 12, {0, 0, 40, 40}));
  ASSERT_EQ(round.subpaths.size(), 1u);
  EXPECT_TRUE(std::all_of(round.subpaths[0].knots.begin(), round.subpaths[0].knots.end(), [](const Knot& k) { return k.smooth; }));
}

TEST(TraceBitmap, RingGivesAnExcludedHoleAndRasterisesBack) {
  Bitmap b({0, 0, 30, 30});
  b.fill(5, 5, 25, 25, 1);
  b.fill(12, 12, 18, 18, 0);
  const Path p = trace(b);
  ASSERT_EQ(p.subpaths.size(), 2u);
  EXPECT_EQ(p.subpaths[0].op, SubpathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, SubpathOp::Exclude);
  const auto back = path_coverage(p, b.rect);
  auto at = [&](int x, int y) { return back[static_cast<size_t>(y) * 30 + x]; };
  EXPECT_NEAR(at(8, 15), 1.0f, 1e-3);
  EXPECT_NEAR(at(15, 15), 0.0f, 1e-3);
  EXPECT_NEAR(at(2, 2), 0.0f, 1e-3);
  // An island inside the hole comes back too.
  b.fill(14, 14, 16, 16, 1);
  const Path island = trace(b);
  ASSERT_EQ(island.subpaths.size(), 3u);
  EXPECT_GT(path_coverage(island, b.rect)[15 * 30 + 15], 0.9f);
}

TEST(TraceBitmap, SmoothDiscRoundTripsThroughTheRasteriser) {
  // The 0.5 level interpolated between pixel centres of area coverage strays up to about 0.1 pixel
  // from the true circle; the fit follows it within its limit, and a coarse tolerance needs a few
  // cubics only.
  const Rect r{0, 0, 40, 40};
  const Bitmap b = disc(20.3, 19.6, 13, r);
  struct Case {
    double tolerance, off_circle;
    size_t most_knots;
    float most_diff;
  };
  for (const Case& c : {Case{0.1, 0.15, 64, 0.15f}, Case{0.5, 0.3, 8, 0.3f}}) {
    SCOPED_TRACE(c.tolerance);
    const Path p = trace(b, c.tolerance);
    ASSERT_EQ(p.subpaths.size(), 1u);
    for (const Knot& k : p.subpaths[0].knots) EXPECT_TRUE(k.smooth);
    EXPECT_LE(p.subpaths[0].knots.size(), c.most_knots);
    double off = 0;
    for_each_curve_point(p.subpaths[0], [&](Point q) { off = std::max(off, std::abs(std::hypot(q.x - 20.3, q.y - 19.6) - 13)); });
    EXPECT_LT(off, c.off_circle);
    const auto back = path_coverage(p, r);
    float diff = 0;
    for (size_t i = 0; i < back.size(); ++i) diff = std::max(diff, std::abs(back[i] - b.v[i]));
    EXPECT_LT(diff, c.most_diff);
  }
}

TEST(TraceBitmap, TolerancesUpToATenthGiveTheSamePath) {
  const Bitmap b = disc(20.5, 20.5, 15, {0, 0, 42, 42});
  const Path fine = trace(b, 0.1);
  for (double t : {0.0, 0.05, -3.0, static_cast<double>(kNaNf)}) EXPECT_EQ(trace(b, t), fine) << t;
  const Path coarse = trace(b, 3);
  ASSERT_EQ(coarse.subpaths.size(), 1u);
  EXPECT_LT(coarse.subpaths[0].knots.size(), fine.subpaths[0].knots.size());
}

TEST(TraceBitmap, EmptyUniformAndMismatchedInput) {
  EXPECT_TRUE(trace(Bitmap({0, 0, 8, 8}, 0)).subpaths.empty());
  EXPECT_TRUE(trace(Bitmap({0, 0, 8, 8}, 1), 0.1, 1).subpaths.empty());
  EXPECT_TRUE(trace(Bitmap({5, 5, 5, 9})).subpaths.empty());
  EXPECT_TRUE(trace_bitmap({}, Rect{0, 0, 0, 0}, 1, 0.1).subpaths.empty());
  const std::vector<float> short_buffer(15, 1.0f);
  EXPECT_THROW(trace_bitmap(short_buffer, Rect{0, 0, 4, 4}, 0, 0.1), base::InternalFault);
}

TEST(TraceBitmap, NonFiniteSamplesGiveFinitePoints) {
  Bitmap b({100, -50, 108, -42});
  b.fill(101, -49, 107, -43, 1);
  b.at(102, -48) = kNaNf;  // outside: a hole
  b.at(101, -43 - 1) = kInff;
  b.at(106, -46) = -kInff;
  b.at(107, -49) = kInff;
  b.at(100, -50) = kNaNf;
  for (float border : {0.0f, kNaNf}) {
    for (const Contour& c : trace_contours(b.v, b.rect, border))
      for (Point q : c) ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
    const Path p = trace(b, 0.1, border);
    ASSERT_FALSE(p.subpaths.empty());
    for (const Subpath& sp : p.subpaths)
      for (const Knot& k : sp.knots)
        for (Point q : {k.anchor, k.in_ctrl, k.out_ctrl}) ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
  }
}

TEST(FitCubic, RecoversACubicAndSplitsWhatOneCannotFollow) {
  // Handles at a third of the chord: nearly uniform speed, so chord-length parameters fit it.
  const Point p0{0, 0}, c1{15, 10}, c2{35, 10}, p3{50, 0};
  std::vector<Point> pts;
  for (int i = 0; i <= 40; ++i) pts.push_back(bezier(p0, c1, c2, p3, i / 40.0));
  const double l = std::hypot(15.0, 10.0);
  const Point t0{15 / l, 10 / l}, t1{-15 / l, 10 / l};
  std::vector<FittedSegment> out;
  fit_cubic(pts, t0, t1, 0.0025, 0, out);
  ASSERT_EQ(out.size(), 1u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(out[0].curve[i].x, (std::array{p0, c1, c2, p3})[i].x, 0.5);
    EXPECT_NEAR(out[0].curve[i].y, (std::array{p0, c1, c2, p3})[i].y, 0.5);
  }

  // A zigzag: subdivided until every piece is within the limit, pieces chained end to start.
  std::vector<Point> zig;
  for (int i = 0; i <= 30; ++i) zig.push_back({i * 1.0, (i % 6 < 3 ? 1.0 : -1.0) * (i % 3)});
  out.clear();
  fit_cubic(zig, {1, 0}, {-1, 0}, 0.0025, 0, out);
  ASSERT_GT(out.size(), 3u);
  EXPECT_EQ(out.front().curve[0], zig.front());
  EXPECT_EQ(out.back().curve[3], zig.back());
  for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].curve[0], out[i - 1].curve[3]);
  for (const auto& s : out) EXPECT_FALSE(s.corner);
}

TEST(FitCubic, ErrorReportsTheLaterOfEqualWorstPoints) {
  const CubicSegment flat{Point{0, 0}, Point{1, 0}, Point{2, 0}, Point{3, 0}};
  const std::vector<Point> pts{{0, 0}, {1, 1}, {2, 1}, {3, 0}};
  const std::vector<double> u{0, 1 / 3.0, 2 / 3.0, 1};
  const auto [err, split] = max_error(pts, flat, u);
  EXPECT_NEAR(err, 1, 1e-12);
  EXPECT_EQ(split, 2u);
  EXPECT_EQ(max_error(std::span(pts).first(2), flat, u).second, 1u);
}

}  // namespace
}  // namespace qv::vector::trace_test
