#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "geom/geom.hpp"
#include "geom/rect_parts.hpp"

namespace qv::geom::geom_test {
namespace {

TEST(Rect, UnionIgnoresEmptyRectangles) {
  struct Case {
    Rect a, b, want;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 8}, {0, 0, 20, 10}},
      {{0, 0, 0, 10}, {5, 5, 6, 6}, {5, 5, 6, 6}},
      {{0, 0, 10, 10}, {3, 3, 3, 3}, {0, 0, 10, 10}},
      {{1, 1, 1, 5}, {7, 9, 2, 2}, {7, 9, 2, 2}},  // both empty: the second, unchanged
      {{-5, 3, -1, 4}, {2, -8, 3, -7}, {-5, -8, 3, 4}},
      {{INT32_MIN, 0, INT32_MAX, 1}, {0, INT32_MIN, 1, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rect_union(c.a, c.b), c.want);
    if (!c.a.empty() && !c.b.empty()) {
      EXPECT_EQ(rect_union(c.b, c.a), c.want);
    }
  }
}

TEST(Rect, SizesNeverGoNegativeOrOverflow) {
  EXPECT_TRUE((Rect{5, 0, 5, 10}.empty()));
  EXPECT_TRUE((Rect{0, 5, 10, 4}.empty()));
  EXPECT_EQ((Rect{10, 10, 4, 20}.width()), 0);
  EXPECT_EQ((Rect{10, 10, 4, 20}.area()), 0u);
  const Rect all{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  EXPECT_EQ(all.width(), int64_t{UINT32_MAX});
  EXPECT_EQ(all.area(), uint64_t{UINT32_MAX} * UINT32_MAX);
  EXPECT_TRUE(all.contains(-1, 0));
  EXPECT_FALSE(all.contains(INT32_MAX, 0));  // half-open
  EXPECT_EQ(rect_intersect({0, 0, 10, 10}, {5, -5, 20, 3}), (Rect{5, 0, 10, 3}));
  EXPECT_TRUE(rect_intersect({0, 0, 10, 10}, {20, 20, 30, 30}).empty());
}

TEST(Rect, GrowingSaturatesEveryEdge) {
  const Rect r{-5, 10, 20, 30};
  EXPECT_EQ(rect_grown(r, 3), (Rect{-8, 7, 23, 33}));
  EXPECT_EQ(rect_grown(r, -2), (Rect{-3, 12, 18, 28}));
  const Rect wide{INT32_MIN + 1, -1, INT32_MAX - 1, 1};
  EXPECT_EQ(rect_grown(wide, 5), (Rect{INT32_MIN, -6, INT32_MAX, 6}));
  for (int64_t e : {INT64_MAX, int64_t{1} << 40})
    EXPECT_EQ(rect_grown(r, e), (Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX})) << e;
  for (int64_t e : {INT64_MIN, -(int64_t{1} << 40)})
    EXPECT_EQ(rect_grown(r, e), (Rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN})) << e;
}

// The parts cover a minus b exactly once each: every pixel of a is in one part or in b, never both.
TEST(Rect, SubtractingLeavesDisjointPartsThatCoverTheRest) {
  struct Case {
    Rect a, b;
    size_t count;
  } cases[] = {
      {{0, 0, 10, 10}, {3, 3, 6, 6}, 4},     // a hole: above, below, left, right
      {{0, 0, 10, 10}, {-5, -5, 20, 20}, 0},  // covered
      {{0, 0, 10, 10}, {20, 0, 30, 10}, 1},   // apart: a itself
      {{0, 0, 10, 10}, {0, 0, 10, 4}, 1},     // the top rows
      {{0, 0, 10, 10}, {5, -2, 12, 12}, 1},   // the right half
      {{0, 0, 10, 10}, {2, 8, 4, 15}, 3},     // a notch at the bottom edge
      {{0, 0, 0, 10}, {0, 0, 5, 5}, 0},       // empty a
  };
  for (const Case& c : cases) {
    const RectParts parts = rect_subtract(c.a, c.b);
    EXPECT_EQ(parts.count, c.count) << c.b.x0 << "," << c.b.y0;
    for (int32_t y = -6; y < 16; ++y)
      for (int32_t x = -6; x < 16; ++x) {
        int in = 0;
        for (const Rect& p : parts) in += p.contains(x, y) ? 1 : 0;
        EXPECT_EQ(in, c.a.contains(x, y) && !c.b.contains(x, y) ? 1 : 0) << x << "," << y;
      }
  }
}

TEST(Rect, MovingStopsAtThePlaneEdge) {
  const Rect r{-5, 10, 20, 30};
  EXPECT_EQ(rect_translated(r, 7, -12), (Rect{2, -2, 27, 18}));
  // Only the edges that would pass the range's end stop there; the others keep the move.
  EXPECT_EQ(rect_translated(r, INT32_MAX - 10, 0), (Rect{INT32_MAX - 15, 10, INT32_MAX, 30}));
  EXPECT_EQ(rect_translated(r, 0, int64_t{INT32_MIN} - 20), (Rect{-5, INT32_MIN, 20, INT32_MIN + 10}));
  EXPECT_EQ(rect_translated(r, INT64_MAX, INT64_MIN), (Rect{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
}

TEST(Affine, MapsPointsAndComposesInOrder) {
  const Affine t = Affine::translate(10, -2);
  const Affine s = Affine::scale(2, 3);
  EXPECT_EQ(Affine::identity().apply({1.5, -2}), (Point{1.5, -2}));
  EXPECT_EQ(t.apply({1, 1}), (Point{11, -1}));
  const Affine m{{1, 2, 3, 4, 5, 6}};  // (x, y) -> (x + 3y + 5, 2x + 4y + 6)
  EXPECT_EQ(m.apply({1, 1}), (Point{9, 12}));
  // then_after applies its argument first.
  EXPECT_EQ(t.then_after(s).apply({1, 1}), (Point{12, 1}));
  EXPECT_EQ(s.then_after(t).apply({1, 1}), (Point{22, -3}));
  EXPECT_EQ(m.then_after(Affine::identity()), m);
}

TEST(TransformRect, BoundsOfTheMappedCorners) {
  struct Case {
    Affine m;
    Rect in, out;
  };
  const Case cases[] = {
      {Affine::scale(2, 2), {0, 0, 10, 10}, {0, 0, 20, 20}},
      {Affine::scale(0.5, 0.5), {0, 0, 3, 3}, {0, 0, 2, 2}},        // 1.5 rounds away from zero
      {Affine::scale(0.5, 0.5), {-3, -3, 0, 0}, {-2, -2, 0, 0}},    // and -1.5 to -2
      {{{0, 1, -1, 0, 200, 0}}, {0, 0, 10, 20}, {180, 0, 200, 10}},  // a quarter turn
      {Affine::translate(5, 5), {4, 4, 4, 9}, {4, 4, 4, 9}},        // empty: unchanged
      {Affine::scale(1e9, 1e9), {-5, -5, 5, 5}, {-1073741824, -1073741824, 1073741823, 1073741823}},
      {{{0, 0, 0, 0, std::nan(""), 1}}, {0, 0, 1, 1}, {0, 1, 0, 1}},  // NaN bounds become 0
  };
  for (const Case& c : cases) EXPECT_EQ(transform_rect(c.m, c.in), c.out) << c.in.x0 << "," << c.in.x1;
}

}  // namespace
}  // namespace qv::geom::geom_test
