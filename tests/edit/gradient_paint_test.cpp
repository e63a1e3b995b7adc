// The destructive gradient's full-strength RGBA8 rows give the bytes of the general per-pixel path.
#include "edit/gradient_paint.hpp"

#include <gtest/gtest.h>

namespace qv::edit {
namespace {

raster::Surface backdrop() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float a[4] = {0.2f, 0.7f, 0.4f, 0.6f};
  const float b[4] = {0.9f, 0.1f, 0.3f, 1.0f};
  (void)raster::fill_region(s, {0, 0, 300, 40}, a);
  (void)raster::fill_region(s, {0, 40, 300, 80}, b);
  return s;
}

TEST(PaintGradientRegionTest, FullStrengthRowsMatchTheGeneralPath) {
  // Opaque, translucent and fully transparent stops; tiles partly covered by the rectangle.
  const std::vector<RenderStop> stops{{0.0f, {1, 0, 0, 1}}, {0.5f, {0, 0, 1, 0.4f}}, {1.0f, {0, 1, 0, 0}}};
  for (const bool dither : {false, true}) {
    GradientPaint paint{10, 5, 290, 70};
    paint.dither = dither;
    paint.style = vector::GradientStyle::Reflected;
    const geom::Rect rect{3, 2, 280, 300};

    raster::Surface fast = backdrop();
    paint_gradient_region(fast, rect, paint, stops, nullptr);

    // A selection that selects everything takes the general path with the same weights.
    raster::Surface general = backdrop();
    raster::Surface all = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    const float on[1] = {1};
    (void)raster::fill_region(all, {0, 0, 512, 512}, on);
    paint_gradient_region(general, rect, paint, stops, &all);

    for (int32_t y = 0; y < 320; y += 3)
      for (int32_t x = 0; x < 300; x += 1) {
        std::array<float, 4> a{}, b{};
        raster::sample_pixel(fast, x, y, a);
        raster::sample_pixel(general, x, y, b);
        ASSERT_EQ(a, b) << x << "," << y << " dither " << dither;
      }
    // Pixels outside the rectangle and where nothing was drawn keep their values.
    std::array<float, 4> v{};
    raster::sample_pixel(fast, 1, 1, v);
    EXPECT_NEAR(v[1], 0.7f, 1.0f / 255);
  }
}

}  // namespace
}  // namespace qv::edit
