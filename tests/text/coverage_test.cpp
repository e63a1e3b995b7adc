#include "text/coverage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <random>

namespace qv::text::coverage_test {
namespace {

using P = geom::Point;

std::vector<float> fill(uint32_t w, uint32_t h, const std::vector<std::vector<P>>& contours) {
  auto r = new_coverage_rasterizer(w, h);
  for (const auto& c : contours)
    for (size_t i = 0; i < c.size(); ++i) rasterizer_draw_line(*r, c[i], c[(i + 1) % c.size()]);
  return rasterizer_accumulate(std::move(*r));
}

const std::vector<P> kSquare{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
const std::vector<P> kSquareBack{{1, 1}, {1, 3}, {3, 3}, {3, 1}};

TEST(CoverageRasterizer, ShapesFromTheTable) {
  struct Case {
    const char* name;
    uint32_t w, h;
    std::vector<std::vector<P>> contours;
    std::vector<float> want;
  } cases[] = {
      {"square", 4, 4, {kSquare}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
      {"square twice, same way", 4, 4, {kSquare, kSquare}, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
      {"square both ways", 4, 4, {kSquare, kSquareBack}, std::vector<float>(16, 0.0f)},
      {"triangle", 1, 1, {{{0, 0}, {1, 0}, {1, 1}}}, {0.5f}},
      {"wider than the grid", 4, 3, {{{-1, 0.5}, {5, 0.5}, {5, 2.5}, {-1, 2.5}}},
       {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f}},
      {"above and below", 2, 2, {{{0, -5}, {2, -5}, {2, -1}, {0, -1}}, {{0, 2}, {2, 2}, {2, 4}, {0, 4}}},
       {0, 0, 0, 0}},
      {"slanted edge", 2, 1, {{{0, 0}, {2, 0}, {0, 1}}}, {0.75f, 0.25f}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = fill(c.w, c.h, c.contours);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6) << c.name << " pixel " << i;
  }
}

TEST(CoverageRasterizer, SegmentsThatAddNothing) {
  auto r = new_coverage_rasterizer(4, 4);
  rasterizer_draw_line(*r, {0, 1}, {4, 1});                         // horizontal
  rasterizer_draw_line(*r, {0, -3}, {4, 0});                        // above row 0
  rasterizer_draw_line(*r, {0, 4}, {4, 9});                         // at and below the last row
  rasterizer_draw_line(*r, {std::nan(""), 0}, {1, 3});              // not finite
  rasterizer_draw_line(*r, {0, 0}, {INFINITY, 3});
  for (float v : r->accumulation) EXPECT_EQ(v, 0.0f);
}

// A sink that records the segments a pen emits.
struct Recorder {
  std::vector<std::pair<P, P>> segments;
  void segment(P p, P q) { segments.push_back({p, q}); }
};

// The exact signed area of a polygon inside the pixel at (px, py): the polygon clipped to the pixel's
// square (a convex clip gives the right area for any polygon) and measured by the shoelace formula.
double pixel_area(const std::vector<P>& polygon, double px, double py) {
  std::vector<P> pts = polygon;
  const auto clip = [&pts](auto distance) {
    std::vector<P> out;
    for (size_t i = 0; i < pts.size(); ++i) {
      const P a = pts[i], b = pts[(i + 1) % pts.size()];
      const double da = distance(a), db = distance(b);
      if (da >= 0) out.push_back(a);
      if ((da >= 0) != (db >= 0)) {
        const double t = da / (da - db);
        out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
      }
    }
    pts = std::move(out);
  };
  clip([px](P p) { return p.x - px; });
  clip([px](P p) { return px + 1 - p.x; });
  clip([py](P p) { return p.y - py; });
  clip([py](P p) { return py + 1 - p.y; });
  double twice = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const P a = pts[i], b = pts[(i + 1) % pts.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

// Random outlines, glyph-like ones with short edges and flattened curves among them, reaching above and
// below the grid: each pixel is the exact area the contours wind over it, min(|area|, 1). They stay
// within its width, as a glyph's box holds its outline: x is clamped, not clipped.
TEST(CoverageRasterizer, EveryPixelIsTheExactWoundArea) {
  std::mt19937 rng(81);
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t w = 1 + rng() % 30, h = 1 + rng() % 30;
    std::uniform_real_distribution<double> ux(0, w), uy(-3, h + 3), step(-2, 2);
    std::vector<std::vector<P>> contours(1 + rng() % 3);
    for (auto& c : contours) {
      Recorder rec;
      FlatteningPen<Recorder> pen{rec, geom::Affine::identity()};
      P at{ux(rng), uy(rng)};
      pen.move_to(float(at.x), float(at.y));
      const int pieces = 3 + int(rng() % 12);
      for (int i = 0; i < pieces; ++i) {
        const auto next = [&] {
          if (trial % 2) return P{ux(rng), uy(rng)};
          return P{std::clamp(at.x + step(rng), 0.0, double(w)), at.y + step(rng)};
        };
        const P a = next(), b = next(), e = next();
        switch (rng() % 4) {
          case 0:
            pen.line_to(float(e.x), float(at.y));  // horizontal
            break;
          case 1:
            pen.line_to(float(e.x), float(e.y));
            break;
          case 2:
            pen.quad_to(float(a.x), float(a.y), float(e.x), float(e.y));
            break;
          default:
            pen.cubic_to(float(a.x), float(a.y), float(b.x), float(b.y), float(e.x), float(e.y));
        }
        at = pen.current;
      }
      pen.close();
      for (const auto& [p, q] : rec.segments) c.push_back(p);
    }
    const std::vector<float> got = fill(w, h, contours);
    for (uint32_t py = 0; py < h; ++py)
      for (uint32_t px = 0; px < w; ++px) {
        double area = 0;
        for (const auto& c : contours) area += pixel_area(c, px, py);
        ASSERT_NEAR(got[py * w + px], std::min(std::abs(area), 1.0), 2e-5)
            << "trial " << trial << " pixel " << px << "," << py;
      }
  }
}

// A shape is drawn in a frame of its own at an integer cell offset: at another offset, one that cuts it
// at the grid's top edge among them, it gives the very same rows, moved; and a row's coverage is summed
// from its own cells, so a shape drawn above it (whose sums leave rounding behind) changes none of them.
TEST(CoverageRasterizer, AShapeAtAnotherCellOffsetGivesTheSameRowsMoved) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ux(1, 13), uy(1, 15);
  const auto random_contour = [&](double dy) {
    Recorder rec;
    FlatteningPen<Recorder> pen{rec, geom::Affine::translate(0, dy)};
    pen.move_to(float(ux(rng)), float(uy(rng) * 0.2));
    for (int i = 0; i < 6; ++i)
      pen.cubic_to(float(ux(rng)), float(uy(rng)), float(ux(rng)), float(uy(rng)), float(ux(rng)),
                   float(uy(rng)));
    pen.close();
    std::vector<P> c;
    for (const auto& [p, q] : rec.segments) c.push_back(p);
    return c;
  };
  constexpr uint32_t w = 32, h = 24;
  const auto draw = [&](const std::vector<std::pair<std::vector<P>, std::array<int32_t, 2>>>& shapes) {
    auto r = new_coverage_rasterizer(w, h);
    for (const auto& [c, at] : shapes) {
      r->ox = at[0];
      r->oy = at[1];
      for (size_t i = 0; i < c.size(); ++i) rasterizer_draw_line(*r, c[i], c[(i + 1) % c.size()]);
    }
    return rasterizer_accumulate(std::move(*r));
  };
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<P> shape = random_contour(0), above = random_contour(0);
    const std::vector<float> a = draw({{shape, {2, 6}}});
    const std::vector<float> cut = draw({{shape, {11, -5}}});  // its first five rows above the grid
    const std::vector<float> stacked = draw({{above, {1, -13}}, {shape, {2, 6}}});  // rows 0..2 above it
    for (int32_t y = 5; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const float want = a[size_t(y + 6) * w + size_t(x + 2)];
        ASSERT_EQ(std::bit_cast<uint32_t>(cut[size_t(y - 5) * w + size_t(x + 11)]),
                  std::bit_cast<uint32_t>(want))
            << "trial " << trial << " frame pixel " << x << "," << y;
      }
    for (size_t i = 6 * w; i < a.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(stacked[i]), std::bit_cast<uint32_t>(a[i]))
          << "trial " << trial << " cell " << i;
    // The rows above the grid were left out, not folded into its first row.
    EXPECT_GT(*std::max_element(cut.begin(), cut.end()), 0.0f);
  }
}

// Finite coordinates past float range become infinities, and two can meet in a NaN: the edge must not
// index a cell with it or spread it through the sums and blank the rest of the grid.
TEST(CoverageRasterizer, CoordinatesPastFloatRangeSpoilNothing) {
  const std::vector<P> wild{{1e39, -1}, {-1e39, 3}};
  const std::vector<float> got = fill(4, 4, {kSquare, wild});
  const std::vector<float> want = fill(4, 4, {kSquare});
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "pixel " << i;
  // An edge a few subnormals tall, well inside the grid, has a slope past float range: its x must
  // still be clamped to a cell, and what it adds is far below any level.
  auto r = new_coverage_rasterizer(4, 4);
  for (size_t i = 0; i < kSquare.size(); ++i) rasterizer_draw_line(*r, kSquare[i], kSquare[(i + 1) % 4]);
  rasterizer_draw_line(*r, {1, -1e-45}, {3, 1e-45});
  const std::vector<float> thin = rasterizer_accumulate(std::move(*r));
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(thin[i], want[i], 1e-6) << "pixel " << i;
}

TEST(FlatteningPen, CurveCountsAndClosing) {
  EXPECT_EQ(flatten_count(12, 0.03), 18u);
  EXPECT_EQ(flatten_count(1000, 0.03), 100u);
  EXPECT_EQ(flatten_count(0, 0.03), 1u);
  EXPECT_EQ(flatten_count(std::nan(""), 0.03), 1u);

  Recorder rec;
  FlatteningPen<Recorder> pen{rec, geom::Affine::identity()};
  pen.move_to(0, 0);
  pen.quad_to(5, 0, 10, 0);  // control point on the chord's middle: one segment
  EXPECT_EQ(rec.segments.size(), 1u);
  pen.quad_to(16, 12, 10, 0);  // |d| = |(10,0) - (32,24) + (10,0)| ... flattened to its count
  const uint32_t n = flatten_count(std::hypot(10 - 32 + 10, 0 - 24 + 0), 0.03);
  EXPECT_EQ(rec.segments.size(), 1u + n);
  EXPECT_EQ(rec.segments.back().second.x, 10.0);
  rec.segments.clear();
  pen.line_to(10, 0);  // a zero-length line is still emitted
  EXPECT_EQ(rec.segments.size(), 1u);
  pen.move_to(20, 20);  // the open contour is closed first
  ASSERT_EQ(rec.segments.size(), 2u);
  EXPECT_EQ(rec.segments[1].second.x, 0.0);
  pen.close();  // at its start: nothing
  EXPECT_EQ(rec.segments.size(), 2u);

  // A cubic takes the larger of its two counts.
  Recorder cubic;
  FlatteningPen<Recorder> cpen{cubic, geom::Affine::identity()};
  cpen.move_to(0, 0);
  cpen.cubic_to(0, 0, 0, 0, 1000, 1000);
  EXPECT_EQ(cubic.segments.size(), 100u);

  // The matrix maps before flattening.
  Recorder scaled;
  FlatteningPen<Recorder> spen{scaled, geom::Affine::scale(2, -1)};
  spen.move_to(1, 1);
  spen.line_to(2, 3);
  EXPECT_EQ(scaled.segments[0].first.x, 2.0);
  EXPECT_EQ(scaled.segments[0].second.y, -3.0);
}

// The pens take their curve weights from a table for the counts text sizes give and compute larger
// counts in place: either way each point must be the formula's at t = i / n bit for bit, and a raster
// pen's polylines must fill exactly as the same segments drawn one by one.
TEST(FlatteningPen, PointsAreTheFormulasAndPolylinesFillAsSegments) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<uint32_t> counts;
  for (int trial = 0; trial < 400; ++trial) {
    // Curve sizes from a fraction of a pixel to past the 100-piece cap.
    const double size = std::pow(10.0, unit(rng) * 4 - 1);
    const auto pt = [&] { return P{float(unit(rng) * size), float(unit(rng) * size)}; };
    const P p0 = pt(), p1 = pt(), p2 = pt(), p3 = pt();
    const bool cubic = trial % 2;
    const auto curve = [&](auto& pen) {
      pen.move_to(float(p0.x), float(p0.y));
      if (cubic)
        pen.cubic_to(float(p1.x), float(p1.y), float(p2.x), float(p2.y), float(p3.x), float(p3.y));
      else
        pen.quad_to(float(p1.x), float(p1.y), float(p2.x), float(p2.y));
      pen.close();
    };
    Recorder rec;
    FlatteningPen<Recorder> pen{rec, geom::Affine::identity()};
    curve(pen);
    const double l1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    const double l2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
    const uint32_t n =
        cubic ? std::max(flatten_count(l1, 0.03), flatten_count(l2, 0.03)) : flatten_count(l1, 0.03);
    counts.push_back(n);
    ASSERT_GE(rec.segments.size(), n);
    for (uint32_t i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      P want;
      if (cubic) {
        const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
        want = {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
      } else {
        const double a = u * u, b = 2 * t * u, c = t * t;
        want = {a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y};
      }
      ASSERT_EQ(rec.segments[i - 1].second, want) << "trial " << trial << " point " << i << " of " << n;
    }

    const uint32_t side = uint32_t(std::ceil(size)) + 1;
    auto raster = new_coverage_rasterizer(side, side);
    RasterSink sink{*raster};
    RasterPen raster_pen{sink, geom::Affine::identity()};
    curve(raster_pen);
    auto lines = new_coverage_rasterizer(side, side);
    for (const auto& [p, q] : rec.segments) rasterizer_draw_line(*lines, p, q);
    ASSERT_EQ(raster->accumulation, lines->accumulation) << "trial " << trial;
  }
  // The draw reached both the table's counts and the computed ones.
  EXPECT_TRUE(std::ranges::any_of(counts, [](uint32_t n) { return n > 1 && n <= CurveWeights::kMaxCount; }));
  EXPECT_TRUE(std::ranges::any_of(counts, [](uint32_t n) { return n > CurveWeights::kMaxCount && n < 100; }));
}

TEST(BoundsPen, FlattenedOutlineBox) {
  BoundsBox box;
  BoundsSink sink{box};
  BoundsPen pen{sink, geom::Affine::identity()};
  pen.move_to(0, 0);
  pen.quad_to(10, 20, 20, 0);  // the curve's top is 10, its control point's 20
  pen.close();
  EXPECT_FALSE(box.empty);
  EXPECT_NEAR(box.y1, 10.0, 1e-9);
  EXPECT_EQ(box.x1, 20.0);
  box.add({std::nan(""), 100});
  EXPECT_EQ(box.x0, 0.0);
}

TEST(EdgeListPen, FixedCountsAndExplicitClose) {
  EdgeListPen pen;
  pen.move_to(0, 0);
  pen.quad_to(4, 8, 8, 0);
  EXPECT_EQ(pen.edges.size(), 8u);
  EXPECT_FLOAT_EQ(pen.edges[3].x1, 4.0f);  // t = 1/2
  EXPECT_FLOAT_EQ(pen.edges[3].y1, 4.0f);
  pen.cubic_to(8, 8, 16, 8, 16, 0);
  EXPECT_EQ(pen.edges.size(), 20u);
  pen.move_to(100, 100);  // no closing edge on move
  EXPECT_EQ(pen.edges.size(), 20u);
  pen.line_to(101, 100);
  pen.close();
  ASSERT_EQ(pen.edges.size(), 22u);
  EXPECT_EQ(pen.edges.back(), (EdgeListPen::Edge{101, 100, 100, 100}));
}

TEST(MaxYPen, ControlPointHull) {
  MaxYPen pen;
  EXPECT_EQ(pen.max_y, std::nullopt);
  pen.move_to(0, 0);
  pen.quad_to(5, 800, 10, 0);
  EXPECT_EQ(pen.max_y, 800.0f);
  MaxYPen nan;
  nan.move_to(0, std::nanf(""));
  nan.line_to(0, 3);
  nan.line_to(0, std::nanf(""));
  EXPECT_EQ(nan.max_y, 3.0f);
}

}  // namespace
}  // namespace qv::text::coverage_test
