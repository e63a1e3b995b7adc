// The flame generator: placement along open and closed paths, the line count, reproducibility, and
// the limits on paths that would ask for too many flames.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "algo/flame_generator.hpp"

namespace qv::algo::flame_generator_test {
namespace {

using Path = std::vector<std::array<float, 2>>;

size_t count_of(const std::vector<RenderPrimitive>& list, PrimitiveShape shape) {
  size_t n = 0;
  for (const RenderPrimitive& p : list) n += p.shape == shape;
  return n;
}

bool same(const RenderPrimitive& a, const RenderPrimitive& b) {
  return a.shape == b.shape && a.r0 == b.r0 && a.r1 == b.r1 && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 &&
         a.y1 == b.y1 && a.angle == b.angle && a.color0 == b.color0 && a.color1 == b.color1 && a.alpha0 == b.alpha0 &&
         a.alpha1 == b.alpha1 && a.softness == b.softness && a.op == b.op;
}

constexpr geom::Rect kEverywhere{-1000000, -1000000, 1000000, 1000000};

TEST(FlameGenerator, ClosedPathsSpreadTheirFlamesEvenly) {
  const std::vector<Path> square{{{0, 0}, {150, 0}, {150, 150}, {0, 150}, {0, 0}}};
  FlameParams p;
  p.type = FlameType::MultipleFlamesAlongPath;
  p.interval = 70;
  p.length = 150;
  p.turbulent = 0;
  const auto even = generate_flames(p, square, kEverywhere);
  ASSERT_TRUE(even);
  EXPECT_EQ(count_of(*even, PrimitiveShape::Ellipse), 9u * 6);
  // The first glow of the second flame sits 0.05 of the length above its base on the top side.
  const size_t per_flame = even->size() / 9;
  EXPECT_NEAR((*even)[per_flame].x0, 600.0f / 9, 0.01f);
  EXPECT_NEAR((*even)[per_flame].y0, -7.5f, 0.01f);
  p.adjust_interval_for_loops = false;
  const auto fixed = generate_flames(p, square, kEverywhere);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(count_of(*fixed, PrimitiveShape::Ellipse), 9u * 6);
  EXPECT_NEAR((*fixed)[per_flame].x0, 70.0f, 0.01f);
  // Shorter than the interval: one flame at the start.
  const std::vector<Path> short_path{{{0, 0}, {30, 0}}};
  EXPECT_EQ(count_of(generate_flames(p, short_path, kEverywhere).value(), PrimitiveShape::Ellipse), 6u);
}

TEST(FlameGenerator, LineDensityAndCandles) {
  const std::vector<Path> line{{{0, 300}, {0, 180}}};
  FlameParams p;
  p.quality = 0;  // 120 px: 10 steps per line
  p.flame_lines = 1;
  EXPECT_EQ(count_of(generate_flames(p, line, kEverywhere).value(), PrimitiveShape::Segment), 4u * 10);
  p.flame_lines = 100;
  const auto dense = generate_flames(p, line, kEverywhere).value();
  EXPECT_EQ(count_of(dense, PrimitiveShape::Segment), 63u * 10);
  const auto again = generate_flames(p, line, kEverywhere).value();
  ASSERT_EQ(again.size(), dense.size());
  for (size_t i = 0; i < dense.size(); ++i) EXPECT_TRUE(same(dense[i], again[i])) << i;
  p.seed = 1;
  EXPECT_FALSE(same(generate_flames(p, line, kEverywhere).value().back(), dense.back()));
  // A single point gives a candle: a flame straight up and a halo last.
  const std::vector<Path> point{{{50, 50}}};
  const auto candle = generate_flames(p, point, kEverywhere).value();
  ASSERT_FALSE(candle.empty());
  EXPECT_EQ(candle.back().shape, PrimitiveShape::Ellipse);
  EXPECT_EQ(candle.back().alpha1, 0.0f);
  EXPECT_EQ(candle.back().op, PrimitiveOp::Add);
  EXPECT_NEAR(candle.back().y0, 50 - 0.28f * 150, 1e-4f);
}

TEST(FlameGenerator, FarPathsAreClippedAndHugeOnesRefused) {
  const std::vector<Path> road{{{0, 0}, {100000, 0}}};
  FlameParams p;
  p.type = FlameType::MultipleFlamesAlongPath;
  p.interval = 10;
  p.randomize_length = true;
  const auto all = generate_flames(p, road, kEverywhere).value();
  const auto clipped = generate_flames(p, road, {50000, -400, 50400, 400}).value();
  ASSERT_FALSE(clipped.empty());
  EXPECT_LT(clipped.size() * 50, all.size());
  // The flames kept are exactly those of the unclipped run.
  size_t at = 0;
  while (at < all.size() && !same(all[at], clipped[0])) ++at;
  ASSERT_LT(at + clipped.size(), all.size());
  for (size_t i = 0; i < clipped.size(); ++i) EXPECT_TRUE(same(all[at + i], clipped[i])) << i;

  const std::vector<Path> endless{{{0, 0}, {1e9f, 0}}};
  p.interval = 1;
  const auto refused = generate_flames(p, endless, {0, 0, 100, 100});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "flames along the path would number more than 16777216; use a larger interval");
  const std::vector<Path> long_road{{{0, 0}, {1e6f, 0}}};
  p.flame_lines = 100;
  const auto budget = generate_flames(p, long_road, kEverywhere);
  ASSERT_FALSE(budget);
  EXPECT_EQ(budget.error(), "the flames need more than 4000000 drawing primitives");
  // Non-finite points produce primitives without bounds, never a fault.
  const std::vector<Path> broken{{{NAN, 0}, {5, 5}}};
  EXPECT_TRUE(generate_flames(p, broken, kEverywhere));
  const std::vector<Path> endless_far{{{NAN, 0}, {5, INFINITY}}};
  EXPECT_FALSE(generate_flames(p, endless_far, kEverywhere));
}

}  // namespace
}  // namespace qv::algo::flame_generator_test
