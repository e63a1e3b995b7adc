#include <gtest/gtest.h>

#include <cmath>

#include "text/coverage.hpp"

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
