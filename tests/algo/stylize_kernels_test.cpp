// Emboss, Find Edges and Mosaic on hand-made fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "kernel_tiles_fixture.hpp"

namespace qv::algo::stylize_kernels_test {
namespace {

using geom::Rect;
using raster::ColorMode;
using testing::at;
using testing::region_of;

TEST(Emboss, FlatIsMidGreyAndKeepsAlpha) {
  const SourceRegion in = region_of({-10, -10, 30, 30}, 4, [](int32_t x, int32_t, uint32_t c) {
    return c == 3 ? 0.1f * static_cast<float>(x % 5) : (c == 0 ? 0.8f : 0.3f);
  });
  const Rect tile{0, 0, 20, 20};
  const Samples out = apply_emboss(in, tile, ColorMode::Rgb, true, 135.0f, 3.0f, 100.0f);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      for (uint32_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(at(out, tile, 4, x, y, c), 0.5f);
      EXPECT_EQ(at(out, tile, 4, x, y, 3), 0.1f * static_cast<float>(x % 5));
    }
}

TEST(Emboss, ComparesAlongTheAngleByTheRoundedHeight) {
  // Dark left half, light right half (grey, no alpha).
  const SourceRegion in =
      region_of({-10, -10, 30, 30}, 1, [](int32_t x, int32_t, uint32_t) { return x >= 10 ? 1.0f : 0.0f; });
  const Rect tile{5, 5, 15, 6};
  struct Case {
    float angle, height, amount;
    float want[10];  // x = 5..14
  } cases[] = {
      // Angle 0: right minus left neighbour, one pixel away; the height is raised to 1 first.
      {0, 0.4f, 100, {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f}},
      {0, 1.0f, 50, {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f}},
      {0, 1.0f, 20, {0.5f, 0.5f, 0.5f, 0.5f, 0.7f, 0.7f, 0.5f, 0.5f, 0.5f, 0.5f}},
      // Angle 180 compares the other way; height 2.5 rounds to 3.
      {180, 2.5f, 100, {0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f}},
      // Straight up: a vertical edge leaves no difference.
      {90, 3.0f, 100, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    const Samples out = apply_emboss(in, tile, ColorMode::Grayscale, false, c.angle, c.height, c.amount);
    for (int i = 0; i < 10; ++i)
      EXPECT_NEAR(out[i], c.want[i], 1e-6f)
          << "angle " << c.angle << " height " << c.height << " x " << 5 + i;
  }
}

TEST(FindEdges, UniformIsWhiteAndAStepIsDark) {
  const SourceRegion flat = region_of({0, 0, 8, 8}, 2, [](int32_t x, int32_t, uint32_t c) {
    return c == 0 ? 0.6f : 0.05f * static_cast<float>(x);
  });
  const Rect inner{1, 1, 7, 7};
  const Samples out = apply_find_edges(flat, inner, true);
  for (int32_t y = 1; y < 7; ++y)
    for (int32_t x = 1; x < 7; ++x) {
      EXPECT_EQ(at(out, inner, 2, x, y, 0), 1.0f);
      EXPECT_EQ(at(out, inner, 2, x, y, 1), 0.05f * static_cast<float>(x));  // alpha kept
    }
  // A vertical step of 0.25: gx = 4 x 0.25 on both sides of it, so 1 - 0.25 x 1 = 0.75.
  const SourceRegion step =
      region_of({0, 0, 8, 8}, 1, [](int32_t x, int32_t, uint32_t) { return x >= 4 ? 0.25f : 0.0f; });
  const Samples e = apply_find_edges(step, inner, false);
  for (int32_t x = 1; x < 7; ++x)
    EXPECT_FLOAT_EQ(at(e, inner, 1, x, 3, 0), (x == 3 || x == 4) ? 0.75f : 1.0f);
  // At the region's border the zeros outside make an edge.
  const Samples border = apply_find_edges(flat, {0, 3, 1, 4}, true);
  EXPECT_LT(border[0], 1.0f);
}

TEST(Mosaic, CellsStartAtTheBoundsOriginAndAreClipped) {
  const Rect bounds{0, 0, 100, 100};
  const FilterContext ctx{bounds, ColorMode::Grayscale, false};
  const SourceRegion in = region_of({-5, -5, 105, 105}, 1, [](int32_t x, int32_t y, uint32_t) {
    return static_cast<float>(x) + 1000.0f * static_cast<float>(y);
  });
  const Rect tile{85, 0, 103, 2};
  const Samples out = apply_mosaic(in, tile, ctx, 30.0f);
  // The cell at columns 60..89 averages x to 74.5; the last cell is 90..99 only, averaging 94.5; rows
  // 0..29 average 14.5.
  EXPECT_FLOAT_EQ(at(out, tile, 1, 85, 0, 0), 74.5f + 14500.0f);
  EXPECT_FLOAT_EQ(at(out, tile, 1, 95, 1, 0), 94.5f + 14500.0f);
  EXPECT_FLOAT_EQ(at(out, tile, 1, 99, 0, 0), 94.5f + 14500.0f);
  // Pixels outside the bounds become zeros.
  EXPECT_EQ(at(out, tile, 1, 100, 0, 0), 0.0f);
  EXPECT_EQ(at(out, tile, 1, 102, 1, 0), 0.0f);
}

TEST(Mosaic, TransparentPixelsDoNotTintACell) {
  const Rect bounds{0, 0, 4, 4};
  const FilterContext ctx{bounds, ColorMode::Rgb, true};
  // Left half opaque red, right half fully transparent "green".
  const SourceRegion in = region_of(bounds, 4, [](int32_t x, int32_t, uint32_t c) {
    if (x < 2) return c == 0 || c == 3 ? 1.0f : 0.0f;
    return c == 1 ? 1.0f : 0.0f;
  });
  const Samples out = apply_mosaic(in, bounds, ctx, 4.0f);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_FLOAT_EQ(at(out, bounds, 4, x, y, 0), 1.0f);
      EXPECT_EQ(at(out, bounds, 4, x, y, 1), 0.0f);
      EXPECT_FLOAT_EQ(at(out, bounds, 4, x, y, 3), 0.5f);
    }
  // A cell with no alpha at all gets colour 0.
  const SourceRegion clear =
      region_of(bounds, 4, [](int32_t, int32_t, uint32_t c) { return c == 3 ? 0.0f : 0.7f; });
  for (float v : apply_mosaic(clear, bounds, ctx, 2.0f)) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace qv::algo::stylize_kernels_test
