// The background eraser: which colours a stroke removes by its sampling, limits, tolerance and the
// protected foreground, the selection it commits through, and the surfaces it leaves alone.
#include "paint/background_eraser.hpp"

#include <gtest/gtest.h>

namespace qv::paint::background_eraser_test {
namespace {

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
constexpr std::array<float, 4> kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};

// Opaque blue with a red block (10..30, 0..40) and a red island (36..38, 18..22) apart from it.
raster::Surface two_colours() {
  raster::Surface s = raster::new_surface(kRgba8);
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 60, 40}, std::vector<float>(kBlue.begin(), kBlue.end())));
  EXPECT_TRUE(raster::fill_region(s, {10, 0, 30, 40}, std::vector<float>(kRed.begin(), kRed.end())));
  EXPECT_TRUE(raster::fill_region(s, {36, 18, 38, 22}, std::vector<float>(kRed.begin(), kRed.end())));
  return s;
}

BrushSettings round_brush(float size) {
  BrushSettings b;
  b.size = size;
  b.hardness = 1;
  return b;
}

float alpha_at(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(s, x, y, v);
  return v[3];
}

const std::vector<StrokePoint> kAcross = {{26, 20}, {27, 20}};  // a dab of radius 16 at x = 26

TEST(BackgroundEraser, SamplingAndLimitsChooseWhatGoes) {
  struct Case {
    const char* name;
    BackgroundEraserParams params;
    float red_near, blue_near, island;  // alpha afterwards at (20, 20), (33, 20), (37, 20)
  };
  BackgroundEraserParams continuous;
  continuous.tolerance = 0.1f;
  BackgroundEraserParams everywhere = continuous;
  everywhere.limits = SamplingLimits::Discontiguous;
  BackgroundEraserParams swatch = everywhere;
  swatch.sampling = SamplingMode::BackgroundSwatch;
  swatch.background = kBlue;
  // Contiguous from a red centre: blue never connects to it, so nothing goes.
  BackgroundEraserParams swatch_contiguous = continuous;
  swatch_contiguous.sampling = SamplingMode::BackgroundSwatch;
  swatch_contiguous.background = kBlue;
  BackgroundEraserParams protect = everywhere;
  protect.protect_foreground = true;
  protect.foreground = kRed;
  const Case cases[] = {
      {"continuous contiguous", continuous, 0, 1, 1},
      {"discontiguous", everywhere, 0, 1, 0},
      {"swatch", swatch, 1, 0, 1},
      {"swatch from a red centre", swatch_contiguous, 1, 1, 1},
      {"protected", protect, 1, 1, 1},
  };
  for (const Case& c : cases) {
    raster::Surface s = two_colours();
    const geom::Rect r = background_erase_stroke(s, kAcross, round_brush(32), c.params, nullptr);
    EXPECT_FALSE(r.empty()) << c.name;
    EXPECT_EQ(alpha_at(s, 20, 20), c.red_near) << c.name;
    EXPECT_EQ(alpha_at(s, 33, 20), c.blue_near) << c.name;
    EXPECT_EQ(alpha_at(s, 37, 20), c.island) << c.name;
    EXPECT_EQ(alpha_at(s, 5, 5), 1.0f) << c.name;  // outside the tip
  }
}

TEST(BackgroundEraser, CommitsThroughTheSelectionAndLeavesSurfacesWithoutAlpha) {
  raster::Surface s = two_colours();
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(sel, {0, 0, 20, 40}, std::vector<float>{1}));
  BackgroundEraserParams p;
  p.tolerance = 0.1f;
  background_erase_stroke(s, kAcross, round_brush(32), p, &sel);
  EXPECT_EQ(alpha_at(s, 15, 20), 0.0f);
  EXPECT_EQ(alpha_at(s, 25, 20), 1.0f);  // red, under the tip, but not selected

  raster::Surface flat = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(flat, {0, 0, 60, 40}, std::vector<float>{1, 0, 0}));
  const raster::Surface before = flat;
  EXPECT_TRUE(background_erase_stroke(flat, kAcross, round_brush(32), p, nullptr).empty());
  EXPECT_EQ(flat, before);
  // A first dab on a transparent pixel samples nothing with "once": the whole stroke erases nothing.
  raster::Surface holed = two_colours();
  ASSERT_TRUE(raster::fill_region(holed, {26, 20, 27, 21}, std::vector<float>{0, 0, 0, 0}));
  p.sampling = SamplingMode::Once;
  const raster::Surface holed_before = holed;
  background_erase_stroke(holed, kAcross, round_brush(32), p, nullptr);
  EXPECT_EQ(*raster::read_region_raw(holed, {0, 0, 60, 40}), *raster::read_region_raw(holed_before, {0, 0, 60, 40}));
}

}  // namespace
}  // namespace qv::paint::background_eraser_test
