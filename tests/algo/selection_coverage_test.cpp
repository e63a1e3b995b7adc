// Selection coverage read, combined with a mode, reshaped (border, smooth, feather), and made from
// polygons and colours.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "algo/color_range.hpp"
#include "algo/coverage.hpp"
#include "algo/region_mask.hpp"

namespace qv::algo::selection_coverage_test {
namespace {

raster::Surface grey(const geom::Rect& r, float v) {
  return coverage_to_mask_surface(std::vector<float>(size_t(r.area()), v), r);
}

TEST(CombineSelection, ModesQuantiseAndDropEverythingOutsideTheRectangle) {
  const geom::Rect r{0, 0, 4, 1};
  const raster::Surface existing = grey({0, 0, 8, 1}, 0.5f);
  const std::vector<float> v{0, 0.5f, 1, 0.25f};
  struct Case {
    SelectionMode mode;
    std::vector<uint8_t> want;
  } cases[] = {
      {SelectionMode::Replace, {0, 128, 255, 64}},
      {SelectionMode::Add, {128, 128, 255, 128}},
      {SelectionMode::Subtract, {128, 0, 0, 64}},
      {SelectionMode::Intersect, {0, 128, 128, 64}},
  };
  for (const Case& c : cases) {
    auto s = combine_selection(&existing, v, r, c.mode);
    ASSERT_TRUE(s) << int(c.mode);
    const std::vector<float> got = mask_region_f32(&*s, {0, 0, 8, 1});
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(coverage_to_byte(got[i]), c.want[i]) << int(c.mode) << " " << i;
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(got[i], 0.0f) << "outside the rectangle";
  }
  // All-zero results are no selection; a short buffer counts as padded with zeros.
  EXPECT_FALSE(combine_selection(&existing, std::vector<float>(4, 1.0f), r, SelectionMode::Subtract));
  EXPECT_FALSE(combine_selection(nullptr, std::vector<float>(4, 0.4f / 255), r, SelectionMode::Replace));
  EXPECT_FALSE(combine_selection(nullptr, v, r, SelectionMode::Intersect));
  auto shortv = combine_selection(nullptr, std::vector<float>{1}, r, SelectionMode::Replace);
  ASSERT_TRUE(shortv);
  EXPECT_EQ(raster::surface_content_bounds(*shortv), (geom::Rect{0, 0, 1, 1}));
  EXPECT_EQ(coverage_to_byte(std::nanf("")), 0);
  EXPECT_EQ(coverage_to_byte(1.2f), 255);
  EXPECT_EQ(coverage_to_byte(0.5f), 128);
}

TEST(MaskRegion, FastGreyPathMatchesTheGeneralRead) {
  raster::Surface s = grey({3, 250, 300, 262}, 0.4f);
  s.default_pixel = {255};  // missing tiles read as fully selected
  const geom::Rect r{0, 240, 520, 270};
  const std::vector<float> got = mask_region_f32(&s, r);
  auto general = raster::read_region(s, r);
  ASSERT_TRUE(general);
  EXPECT_EQ(got, *general);
  EXPECT_EQ(mask_region_f32(nullptr, {0, 0, 3, 2}), std::vector<float>(6, 0.0f));
  EXPECT_TRUE(mask_region_f32(nullptr, {}).empty());
}

TEST(ApplyMaskToSelection, AddAndSubtractKeepTheOutsideIntersectDoesNot) {
  const raster::Surface existing = grey({0, 0, 10, 1}, 1.0f);
  const RegionMask m{{2, 0, 4, 1}, {255, 100}};
  auto add = apply_mask_to_selection(&existing, m, SelectionMode::Add);
  auto sub = apply_mask_to_selection(&existing, m, SelectionMode::Subtract);
  auto isect = apply_mask_to_selection(&existing, m, SelectionMode::Intersect);
  ASSERT_TRUE(add && sub && isect);
  EXPECT_EQ(raster::surface_content_bounds(*add), (geom::Rect{0, 0, 10, 1}));
  const std::vector<float> s = mask_region_f32(&*sub, {0, 0, 10, 1});
  EXPECT_EQ(coverage_to_byte(s[2]), 0);
  EXPECT_EQ(coverage_to_byte(s[3]), 155);
  EXPECT_EQ(s[9], 1.0f);
  EXPECT_EQ(raster::surface_content_bounds(*isect), (geom::Rect{2, 0, 4, 1}));
  // No region: Add and Subtract leave the selection, Replace and Intersect clear it.
  EXPECT_TRUE(apply_mask_to_selection(&existing, std::nullopt, SelectionMode::Add));
  EXPECT_TRUE(apply_mask_to_selection(&existing, std::nullopt, SelectionMode::Subtract));
  EXPECT_FALSE(apply_mask_to_selection(&existing, std::nullopt, SelectionMode::Replace));
  EXPECT_FALSE(apply_mask_to_selection(&existing, std::nullopt, SelectionMode::Intersect));
  // Without an existing selection Add is Replace and Subtract gives nothing.
  EXPECT_TRUE(apply_mask_to_selection(nullptr, m, SelectionMode::Add));
  EXPECT_FALSE(apply_mask_to_selection(nullptr, m, SelectionMode::Subtract));
}

TEST(ModifyMasks, BorderSmoothAndFeatherFollowTheirRules) {
  constexpr uint32_t w = 40, h = 40;
  std::vector<float> sq(w * h, 0.0f);
  for (uint32_t y = 10; y < 30; ++y)
    for (uint32_t x = 10; x < 30; ++x) sq[y * w + x] = 1.0f;
  // Border 4: two pixels each side of the edge are fully selected, the rest is 0.
  const std::vector<float> b = border_mask(sq, w, h, 4.0f);
  for (uint32_t x = 6; x < 16; ++x) {
    const float want = (x >= 8 && x < 12) ? 1.0f : 0.0f;
    EXPECT_NEAR(b[20 * w + x], want, 1e-6f) << x;
  }
  // Border of a whole canvas leaves nothing: the outside does not count as unselected.
  const std::vector<float> all(w * h, 1.0f);
  const std::vector<float> none = border_mask(all, w, h, 10.0f);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float v) { return v == 0.0f; }));

  // Smooth radius 0 only steepens; a full canvas stays full at its edge.
  const std::vector<float> soft{0.6f, 0.5f, 0.3f, 0.0f};
  const std::vector<float> s0 = smooth_mask(soft, 4, 1, 0.4f);
  EXPECT_NEAR(s0[0], 0.9f, 1e-6f);
  EXPECT_NEAR(s0[1], 0.5f, 1e-6f);
  EXPECT_EQ(s0[2], 0.0f);
  EXPECT_EQ(smooth_mask(all, w, h, 5.0f), all);
  EXPECT_EQ(smooth_mask(std::vector<float>(w * h, 0.0f), w, h, 5.0f), std::vector<float>(w * h, 0.0f));
  // A buffer of the wrong length only passes through the curve.
  EXPECT_NEAR(smooth_mask(soft, 3, 3, 2.0f)[0], 0.9f, 1e-6f);

  // Feather: sigma below 0.1 changes nothing; sigma 1 spreads one pixel over 7 x 7, summing to 1.
  std::vector<float> dot(31 * 31, 0.0f);
  dot[15 * 31 + 15] = 1.0f;
  EXPECT_EQ(feather_mask(dot, 31, 31, 0.15f), dot);
  const std::vector<float> f = feather_mask(dot, 31, 31, 2.0f);
  EXPECT_NEAR(std::accumulate(f.begin(), f.end(), 0.0), 1.0, 1e-5);
  EXPECT_GT(f[12 * 31 + 15], 0.0f);
  EXPECT_EQ(f[11 * 31 + 15], 0.0f);
  EXPECT_FLOAT_EQ(f[14 * 31 + 13], f[16 * 31 + 17]);
  // Large radii: the edge of the image counts as unselected, so a selection touching it fades there.
  std::vector<float> left(200 * 50, 0.0f);
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 0; x < 100; ++x) left[y * 200 + x] = 1.0f;
  const std::vector<float> fl = feather_mask(left, 200, 50, 60.0f);
  EXPECT_LT(fl[25 * 200 + 0], 0.9f);
  EXPECT_NEAR(fl[25 * 200 + 99], fl[25 * 200 + 100], 0.05f);
  EXPECT_GT(fl[25 * 200 + 60], fl[25 * 200 + 140]);
}

TEST(PolygonMask, EvenOddSpansAndAntiAliasing) {
  const geom::Rect r{0, 0, 30, 4};
  const std::vector<PolygonPoint> rect{{10.25f, 0}, {20.75f, 0}, {20.75f, 4}, {10.25f, 4}};
  const std::vector<float> aa = polygon_mask(rect, r, true);
  EXPECT_NEAR(aa[10], 0.75f, 1e-6f);
  EXPECT_NEAR(aa[20], 0.75f, 1e-6f);
  EXPECT_EQ(aa[15], 1.0f);
  EXPECT_EQ(aa[9], 0.0f);
  const std::vector<float> hard = polygon_mask(rect, r, false);
  EXPECT_EQ(hard[10], 1.0f);
  EXPECT_EQ(hard[20], 1.0f);
  EXPECT_EQ(hard[21], 0.0f);
  // A doubly wound square stays empty inside; a polygon left of the rectangle is clipped.
  const std::vector<PolygonPoint> twice{{1, 0}, {3, 0}, {3, 4}, {1, 4}, {1, 0}, {3, 0}, {3, 4}, {1, 4}};
  EXPECT_EQ(polygon_mask(twice, r, false)[2], 0.0f);
  const std::vector<PolygonPoint> off{{-50, 0}, {2, 0}, {2, 4}, {-50, 4}};
  const std::vector<float> clipped = polygon_mask(off, r, false);
  EXPECT_EQ(clipped[0], 1.0f);
  EXPECT_EQ(clipped[2], 0.0f);
  EXPECT_EQ(polygon_mask(std::vector<PolygonPoint>{{0, 0}, {5, 5}}, r, true), std::vector<float>(120, 0.0f));
}

TEST(ColorRange, SamplesFuzzinessLocalityAndHues) {
  // Four pixels in a row: exact, one level off, transparent, far.
  const float one = 1.0f / 255.0f;
  const std::vector<float> px{0.5f, 0.5f, 0.5f, 1, 0.5f + one, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 1};
  const ColorSample grey{0, 0, 0, 0.5f, 0.5f, 0.5f};
  const std::vector<float> hard = color_range_mask(px, 4, std::span(&grey, 1), 0.0f, false, 0);
  EXPECT_EQ(hard[0], 1.0f);
  EXPECT_NEAR(hard[1], 0.0f, 1e-6f);  // one level off: (0.5 + 1/255 - 0.5) x 255 is 1 only up to rounding
  EXPECT_EQ(hard[2], 0.0f);
  EXPECT_EQ(hard[3], 0.0f);
  const std::vector<float> soft = color_range_mask(px, 4, std::span(&grey, 1), 40.0f, false, 0);
  EXPECT_NEAR(soft[1], 1.0f - 1.0f / 41.0f, 1e-4f);
  // A positioned sample counts only within the range; an unpositioned one everywhere.
  const ColorSample at0{1, 0, 0, 0.5f, 0.5f, 0.5f};
  const std::vector<float> near = color_range_mask(px, 4, std::span(&at0, 1), 40.0f, true, 1.0f);
  EXPECT_EQ(near[0], 1.0f);
  EXPECT_EQ(near[1], 0.0f);
  EXPECT_TRUE(color_range_mask(px, 4, {}, 40.0f, false, 0) == std::vector<float>(4, 0.0f));

  struct Hue {
    std::array<float, 3> rgb;
    float centre, want;
  } hues[] = {{{1, 0, 0}, 0, 1},   {{1, 0, 0}, 30, 0.5f}, {{1, 0, 0}, 60, 0},
              {{1, 0, 1}, 0, 0},   {{0.5f, 0.5f, 0.5f}, 0, 0}, {{0.5f, 0, 0}, 0, 0.5f}};
  for (const Hue& h : hues) {
    const std::vector<float> p{h.rgb[0], h.rgb[1], h.rgb[2], 1};
    EXPECT_NEAR(hue_range_mask(p, h.centre)[0], h.want, 1e-6f) << h.rgb[0] << "," << h.rgb[2] << "@" << h.centre;
  }
}

TEST(RegionToRgba8, PacksDisplayBytesBandByBand) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float red[4] = {1, 0, 0, 1};
  ASSERT_TRUE(raster::fill_region(s, {0, 300, 2, 301}, red));
  const std::vector<uint32_t> px = region_to_rgba8(s, {0, 0, 3, 520});
  ASSERT_EQ(px.size(), 3u * 520);
  EXPECT_EQ(px[300 * 3], 0xFF0000FFu);
  EXPECT_EQ(px[300 * 3 + 2], 0u);
  EXPECT_TRUE(region_to_rgba8(s, {}).empty());
}

}  // namespace
}  // namespace qv::algo::selection_coverage_test
