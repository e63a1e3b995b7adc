// Edge refinement, the refine brush and the mask shaping kernels.
#include "algo/matting/refine_edge.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "algo/matting/mask_kernels.hpp"
#include "algo/matting/guided_filter.hpp"
#include "algo/matting/refine_brush.hpp"
#include "algo/segment/pixel_source.hpp"

namespace qv::algo::refine_edge_test {
namespace {

// A flat image offers no edge to follow, so a matte made from it depends on the coverage alone.
RgbImage grey(uint64_t w, uint64_t h) { return RgbImage{std::vector<Rgb>(size_t(w * h), Rgb{0.5f, 0.5f, 0.5f}), w, h}; }

TEST(MaskKernels, BoundaryBlurMinmaxWidthShift) {
  std::vector<uint8_t> one(25, 0);
  one[12] = 1;
  const BoundaryMap b = boundary_map(one, 5, 5);
  EXPECT_TRUE(b.any);
  // Five marks fit the centre pixel and its four side neighbours; counting diagonals would give
  // nine.
  EXPECT_EQ(std::count(b.marks.begin(), b.marks.end(), 1), 5);
  // A uniform map has no boundary, so the buffer's own edge does not count as one.
  EXPECT_FALSE(boundary_map(std::vector<uint8_t>(25, 1), 5, 5).any);

  const std::vector<float> p{0, 1, 0, 0, 1, 0, 0, 1, 0};
  EXPECT_EQ(blur_coverage(p, 3, 3, 0.05f), p);
  const std::vector<float> line{3, 1, 4, 1, 5, 9, 2, 6};
  // Windows are clipped at the ends: the first value is max(3, 1) = 3, while index 4 sees 1, 5 and
  // 9 and becomes 9.
  EXPECT_EQ(minmax_line(line, 1, Extreme::Max), (std::vector<float>{3, 4, 4, 5, 9, 9, 9, 6}));
  EXPECT_EQ(minmax_line(line, 2, Extreme::Min), (std::vector<float>{1, 1, 1, 1, 1, 1, 2, 2}));
  EXPECT_EQ(minmax_square(p, 3, 3, 0, Extreme::Max), p);

  RgbImage step = grey(8, 3);
  for (size_t i = 0; i < step.pixels.size(); ++i) step.pixels[i] = i % 8 < 4 ? Rgb{0, 0, 0} : Rgb{1, 1, 1};
  const std::vector<float> wmap = edge_width_map(step, 1);
  // Index 8 + 3 is row 1, column 3, the last black column before the step.
  EXPECT_NEAR(wmap[8 + 3], 2.0f, 1e-5);
  EXPECT_EQ(edge_width_map(grey(4, 4), 1)[5], 0.0f);

  std::vector<float> dot(49, 0);
  dot[24] = 1;
  const std::vector<float> g1 = shift_edge_steps(dot, 7, 7, 1, true), g2 = shift_edge_steps(dot, 7, 7, 2, true);
  // One step fills the 3 x 3 square around the dot. The second adds only side neighbours, three on
  // each side: 9 + 12 = 21, not the 25 of a full square.
  EXPECT_EQ(std::count(g1.begin(), g1.end(), 1.0f), 9);
  EXPECT_EQ(std::count(g2.begin(), g2.end(), 1.0f), 21);
  EXPECT_EQ(g2[1 * 7 + 1], 0.0f);  // the 5 x 5 square's corner
}

TEST(RefineEdge, FullCoverageComesBackWhole) {
  const ImagePixelSource px(grey(300, 280));
  const RegionMask full{{0, 0, 300, 280}, std::vector<uint8_t>(300 * 280, 255)};
  const RegionMaskCoverage cov(full);
  RefineParams p;
  p.radius = 10;
  p.smart_radius = true;
  const std::optional<RegionMask> m = refine_edge_mask(px, cov, full.rect, full.rect, p);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, full);
  // The region starts at x = 400, past bounds that end at 300, so there is no mask to return.
  EXPECT_FALSE(refine_edge_mask(px, cov, {400, 0, 500, 10}, full.rect, p));
}

TEST(RefineEdge, ShiftGrowsByTheRadiusAtLeastFour) {
  const geom::Rect bounds{0, 0, 300, 300};
  // The image shows the square, so the edge band keeps the edge where it is.
  RgbImage img = grey(300, 300);
  for (size_t y = 140; y < 160; ++y)
    for (size_t x = 140; x < 160; ++x) img.pixels[y * 300 + x] = {0.9f, 0.1f, 0.1f};
  const ImagePixelSource px(img);
  RegionMask square{{140, 140, 160, 160}, std::vector<uint8_t>(400, 255)};
  const RegionMaskCoverage cov(square);
  struct Case { float radius; int32_t grow; };
  // A radius of 2 is raised to 4 and a radius of 100 is held to 64. The square lies 140 pixels
  // from every border, so the bounds clip neither result.
  for (const Case c : {Case{2, 4}, Case{100, 64}}) {
    RefineParams p;
    p.radius = c.radius;
    p.shift_edge = 100;
    const std::optional<RegionMask> m = refine_edge_mask(px, cov, square.rect, bounds, p);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rect, (geom::Rect{140 - c.grow, 140 - c.grow, 160 + c.grow, 160 + c.grow})) << c.radius;
  }
}

TEST(RefineEdge, TheBandFollowsASoftEdgeOfTheImage) {
  // A hard selection edge at x = 20 over an image that ramps from black to white across x 16..24.
  RgbImage img = grey(40, 30);
  for (size_t i = 0; i < img.pixels.size(); ++i) {
    const float v = std::clamp((float(i % 40) - 16.0f) / 8.0f, 0.0f, 1.0f);
    img.pixels[i] = {v, v, v};
  }
  RegionMask right{{20, 0, 40, 30}, std::vector<uint8_t>(20 * 30, 255)};
  const RegionMaskCoverage cov(right);
  RefineParams p;
  p.radius = 6;
  const std::optional<RegionMask> m = refine_edge_mask(ImagePixelSource(img), cov, right.rect, {0, 0, 40, 30}, p);
  ASSERT_TRUE(m);
  const auto at = [&](int32_t x) { return m->coverage[size_t(15) * size_t(m->rect.width()) + size_t(x - m->rect.x0)]; };
  EXPECT_LT(m->rect.x0, 20);
  // Column 19 lies just outside the selection where the ramp is 0.375, and column 21 just inside
  // where it is 0.625. A hard edge would leave them at 0 and 255; column 39 is far past the ramp
  // and stays full.
  EXPECT_GT(at(19), 0);
  EXPECT_LT(at(21), 255);
  EXPECT_EQ(at(39), 255);
}

TEST(RefineBrush, RadiusBandAndStrokes) {
  // The four results fit the longer side divided by 160 as a whole number: 1600 gives 10, 480
  // gives 3, and 10160 gives 63.5, which becomes 64.
  EXPECT_EQ(refine_brush_radius({0, 0, 1600, 1200}), 10);
  EXPECT_EQ(refine_brush_radius({0, 0, 320, 240}), 2);
  EXPECT_EQ(refine_brush_radius({0, 0, 480, 320}), 3);
  EXPECT_EQ(refine_brush_radius({0, 0, 10160, 100}), 64);

  const geom::Rect bounds{0, 0, 100, 80};
  RegionMask sq{{30, 30, 60, 60}, std::vector<uint8_t>(900, 255)};
  const RegionMaskCoverage cov(sq);
  const std::optional<EdgeBand> band = edge_band_weights(cov, sq.rect, bounds, 4);
  ASSERT_TRUE(band);
  const auto w = [&](int32_t x, int32_t y) {
    return band->weights[size_t(y - band->rect.y0) * size_t(band->rect.width()) + size_t(x - band->rect.x0)];
  };
  // Row 30 is the square's first row, right on the edge, so its weight is full. The point 45,45 is
  // about 15 pixels from every side, beyond the band.
  EXPECT_EQ(w(45, 30), 1.0f);
  EXPECT_EQ(w(45, 45), 0.0f);
  // This region ends 25 pixels short of the square, so no edge is in reach and there is no band.
  EXPECT_FALSE(edge_band_weights(cov, {0, 0, 5, 5}, bounds, 4));

  // No stroke point inside the bounds: the mask comes back as it was.
  const ImagePixelSource px(grey(100, 80));
  const RefineStroke away{{{500, 500}}, 3, false};
  auto same = refine_brush_mask(px, cov, sq, std::span(&away, 1), EdgeBandRequest{}, bounds);
  ASSERT_TRUE(same);
  // The result has two layers: the outer one reports success, the inner one is the optional mask.
  // Hence the wrapped sq here.
  EXPECT_EQ(*same, std::optional<RegionMask>(sq));
}

TEST(RefineBrush, AStrokeAcrossTheFloatRangeStaysCheap) {
  const geom::Rect bounds{0, 0, 100, 80};
  RegionMask sq{{30, 30, 60, 60}, std::vector<uint8_t>(900, 255)};
  const RegionMaskCoverage cov(sq);
  const ImagePixelSource px(grey(100, 80));
  // Before the segments were clipped this asked for about 10^38 dabs.
  const RefineStroke across{{{-3e38f, 45}, {3e38f, 45}}, 3, false};
  auto r = refine_brush_mask(px, cov, sq, std::span(&across, 1), EdgeBandRequest{}, bounds);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  // On a flat image the matte is the local mean of the coverage: the stroke softens the edges it crosses.
  const RegionMask& m = **r;
  const auto at = [&](int32_t x, int32_t y) {
    // The mask stores only its own rectangle; a pixel outside it reads as uncovered.
    return m.rect.contains(x, y) ? m.coverage[size_t(y - m.rect.y0) * size_t(m.rect.width()) + size_t(x - m.rect.x0)] : 0;
  };
  EXPECT_GT(at(29, 45), 0);
  EXPECT_LT(at(30, 45), 255);
  EXPECT_EQ(at(45, 35), 255);  // away from the stroke
}

TEST(RefineBrush, TiledMatteMatchesOnePiece) {
  // 700 x 600 so the matte spans several 256-pixel tiles; a hair band over a disc on a textured image.
  const uint64_t w = 700, h = 600;
  RgbImage img = grey(w, h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float v = 0.5f + 0.4f * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f);
      img.pixels[size_t(y * w + x)] = {v, 1 - v, 0.5f};
    }
  RegionMask disc{{0, 0, int32_t(w), int32_t(h)}, std::vector<uint8_t>(size_t(w * h), 0)};
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if (std::hypot(double(x) - 350, double(y) - 300) < 250) disc.coverage[size_t(y * w + x)] = 255;
  const RegionMaskCoverage cov(disc);
  const ImagePixelSource px(img);
  const geom::Rect bounds{0, 0, int32_t(w), int32_t(h)};
  // No strokes are passed, so the edge band alone decides where the matte applies.
  auto r = refine_brush_mask(px, cov, disc, {}, EdgeBandRequest{true, bounds}, bounds);
  ASSERT_TRUE(r && *r);
  // The same matte computed whole.
  const int32_t rf = refine_brush_radius(bounds);
  const std::vector<float> c = cov.read_coverage(bounds);
  const std::vector<float> whole = guided_filter_rgb(px.read_rgb(bounds), c, size_t(rf), 0.0001f);
  // The band has to match the one used inside refine_brush_mask, or the blend weights below would
  // differ.
  const std::optional<EdgeBand> band = edge_band_weights(cov, bounds, bounds, 17.5f);
  ASSERT_TRUE(band);
  int worst = 0;
  // 700 is a multiple of 7, so the stride visits the same 100 columns in every row.
  for (size_t i = 0; i < whole.size(); i += 7) {
    const float wgt = band->weights[i];
    float base = c[i];
    // The matte replaces the coverage in proportion to the weight: coverage 1, matte 0.6 and
    // weight 0.5 give 0.8, stored as 204.
    if (wgt > 0) base = base + wgt * (std::clamp(whole[i], 0.0f, 1.0f) - base);
    const int want = int(std::round(std::clamp(base, 0.0f, 1.0f) * 255.0f));
    const int32_t x = int32_t(i % w), y = int32_t(i / w);
    const RegionMask& m = **r;
    const int got = m.rect.contains(x, y) ? m.coverage[size_t(y - m.rect.y0) * size_t(m.rect.width()) + size_t(x - m.rect.x0)] : 0;
    worst = std::max(worst, std::abs(got - want));
  }
  // One level of difference is allowed for rounding to bytes; a visible seam between tiles would
  // exceed it.
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace qv::algo::refine_edge_test
