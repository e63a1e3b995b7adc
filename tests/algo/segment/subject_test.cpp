// Quick selection, saliency, subject selection and its edge rework on drawn fixtures.
#include <gtest/gtest.h>

#include "algo/segment/quick.hpp"
#include "algo/segment/saliency.hpp"
#include "algo/segment/subject.hpp"
#include "segment_fixtures.hpp"

namespace qv::algo::subject_test {
namespace {

using namespace segment_fixtures;

// Checks quick selection, saliency, subject selection and edge rework on drawn discs and flat
// images. Lower-level pieces such as stroke rasters, colour costs and thresholds are compared with
// exact numbers, while whole selections are scored by their overlap with the disc that was drawn.
// This wrapper measures that overlap over the full w x h canvas, so stray coverage far from the
// disc lowers the score as well. Inputs with nothing to find must give an empty optional and not
// an empty mask.
double disc_iou(const RegionMask& m, double cx, double cy, double r, int32_t w, int32_t h) {
  return segment_fixtures::disc_iou(m, cx, cy, r, 0, 0, w, h);
}

TEST(QuickSelect, StrokeRasterAndCosts) {
  const StrokePoint one[] = {{2.5f, 2.5f}};
  const std::vector<uint8_t> disc = rasterize_stroke(one, 0.75f, 5, 5);
  EXPECT_EQ(std::count(disc.begin(), disc.end(), 1), 1);  // only the point's own pixel is that near
  // The line runs through the pixel centres of row 0. Row 1 has its centres a full pixel away,
  // beyond the radius of 0.75, so it must stay clear.
  const StrokePoint line[] = {{0.5f, 0.5f}, {4.5f, 0.5f}};
  const std::vector<uint8_t> l = rasterize_stroke(line, 0.75f, 5, 3);
  EXPECT_EQ(std::count(l.begin(), l.begin() + 5, 1), 5);
  EXPECT_EQ(std::count(l.begin() + 5, l.end(), 1), 0);
  // The distance between these ends is larger than a float can hold. The test asks just for a
  // raster of the normal size.
  const StrokePoint far[] = {{-3e38f, 0}, {3e38f, 0}};
  EXPECT_EQ(rasterize_stroke(far, 1, 4, 4).size(), 16u);

  const ColorGmm u = uniform_color_gmm();
  // Three equal colours, so the differences between the costs come from the distances alone.
  const std::vector<Rgb> c{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
  const std::vector<float> d{0.0f, 0.06f, 1.0f};
  const auto none = quick_selection_costs(c, d, u, nullptr);
  ASSERT_EQ(none.size(), 3u);
  const float base = none[0][0];
  EXPECT_FLOAT_EQ(none[1][0], base + 2);
  // A distance of 0.06 adds 2, but a distance of 1 adds 8 and not the 33 a straight line would
  // give.
  EXPECT_FLOAT_EQ(none[2][0], base + 8);
  EXPECT_EQ(none[0][1], 0.0f);
  const ColorGmm empty;
  // A default-constructed background model still yields a finite cost, -log(0.15) or about 1.9,
  // whereas passing no model gives 0.
  EXPECT_NEAR(quick_selection_costs(c, std::vector<float>{0}, u, &empty)[0][1], -std::log(0.15), 1e-6);
  // Three colours and one distance give one result.
  EXPECT_EQ(quick_selection_costs(c, std::vector<float>{0}, u, &empty).size(), 1u);
}

TEST(QuickSelect, StrokeInsideADisc) {
  for (const bool clutter : {false, true}) {
    const ImagePixelSource src(disc_image(400, 300, 200, 150, 60, clutter));
    // The stroke stays well inside the disc of radius 60, so the selection has to grow outwards to
    // reach the required overlap.
    const StrokePoint pts[] = {{180, 150}, {220, 150}};
    const std::optional<RegionMask> m = quick_select(src, {0, 0, 400, 300}, pts, 20, 280000);
    ASSERT_TRUE(m) << clutter;
    EXPECT_GE(disc_iou(*m, 200, 150, 60, 400, 300), 0.9) << clutter;
  }
  const ImagePixelSource src(disc_image(100, 100, 50, 50, 20));
  EXPECT_FALSE(quick_select(src, {0, 0, 100, 100}, {}, 20, 280000));
  const StrokePoint outside[] = {{-500, -500}};
  // The only point lies far off the canvas and marks no pixel, which ends like the call with no
  // points at all.
  EXPECT_FALSE(quick_select(src, {0, 0, 100, 100}, outside, 20, 280000));
}

TEST(Saliency, OtsuAndFlatMaps) {
  // A map with one value has no two classes to separate, so it falls back to the same half of an
  // 8-bit step as an empty map.
  EXPECT_FLOAT_EQ(otsu_threshold(std::vector<float>(50, 0.3f)), 0.5f / 255);
  EXPECT_FLOAT_EQ(otsu_threshold({}), 0.5f / 255);
  std::vector<float> two(100, 0.1f);
  std::fill(two.begin() + 50, two.end(), 0.9f);
  const float t = otsu_threshold(two);
  EXPECT_GT(t, 0.1f);
  EXPECT_LT(t, 0.9f);
  const std::vector<float> flat_map = subject_saliency(flat(40, 30, {0.4f, 0.6f, 0.2f}));
  EXPECT_TRUE(std::all_of(flat_map.begin(), flat_map.end(), [](float v) { return v == 0; }));
  const std::vector<float> s = subject_saliency(disc_image(120, 90, 60, 45, 20));
  // The first probe is the disc's centre and the second a spot near the corner.
  EXPECT_GT(s[45 * 120 + 60], 0.8f);
  EXPECT_LT(s[5 * 120 + 5], 0.2f);
}

TEST(Subject, DiscOnFlatGrey) {
  RgbImage img = disc_image(480, 360, 240, 180, 80);
  // Red tells the two apart, 0.85 in the disc against 0.45 behind it, so this repaints just the
  // backdrop in neutral grey.
  for (Rgb& p : img.pixels)
    if (p[0] < 0.6f) p = {0.5f, 0.5f, 0.5f};
  const ImagePixelSource src(img);
  const std::optional<RegionMask> m = select_subject(src, {0, 0, 480, 360});
  ASSERT_TRUE(m);
  EXPECT_GE(disc_iou(*m, 240, 180, 80, 480, 360), 0.95);
}

TEST(Subject, NothingToFind) {
  EXPECT_FALSE(select_subject(ImagePixelSource(flat(300, 200, {0.5f, 0.5f, 0.5f})), {0, 0, 300, 200}));
  CountingSource narrow(flat(3, 100, {0.5f, 0.5f, 0.5f}));
  EXPECT_FALSE(select_subject(narrow, {0, 0, 3, 100}));
  // The refusal must come from the size alone, before any full-resolution read.
  EXPECT_EQ(narrow.reads.load(), 0);
}

TEST(Subject, EdgeReworkFollowsColours) {
  // A mask whose edge sits two pixels off the true colour edge at x = 20.
  RgbImage img = flat(40, 20, {0.1f, 0.1f, 0.1f});
  for (size_t i = 0; i < img.pixels.size(); ++i)
    if (i % 40 < 20) img.pixels[i] = {0.9f, 0.9f, 0.9f};
  // The mask is 22 columns wide, so columns 20 and 21 cover dark pixels. The rework must clear
  // them and shrink the box to end at 20.
  RegionMask m{{0, 0, 22, 20}, std::vector<uint8_t>(22 * 20, 255)};
  const RegionMask r = refine_subject_edges(ImagePixelSource(img), {0, 0, 40, 20}, m);
  EXPECT_EQ(r.rect.x1, 20);
  // Colours closer than the test allows keep the old values.
  const RegionMask same = refine_subject_edges(ImagePixelSource(flat(40, 20, {0.5f, 0.5f, 0.5f})), {0, 0, 40, 20}, m);
  EXPECT_EQ(same, m);
}

}  // namespace
}  // namespace qv::algo::subject_test
