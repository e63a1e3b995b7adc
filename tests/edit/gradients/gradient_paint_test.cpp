// The destructive gradient's full-strength RGBA8 rows give the bytes of the general per-pixel path.
#include "edit/gradients/gradient_paint.hpp"

#include <gtest/gtest.h>

#include <random>

#include "raster/vector_level.hpp"

namespace qv::edit::gradient_paint_test {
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

// Random ramps (any stop count, repeated and out-of-range locations, opaque, translucent and clear
// stops), every style, degenerate and far-off end points, whole and partial tiles over a backdrop some
// other holder shares: at every vector level the bytes are those of the per-pixel path.
TEST(PaintGradientRegionTest, VectorRowsMatchThePerPixelPathOnRandomRamps) {
  std::mt19937 rng(20261219);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), coord(-300.0f, 900.0f);
  raster::Surface all = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float on[1] = {1};
  (void)raster::fill_region(all, {0, 0, 1024, 1024}, on);
  const raster::Surface base = backdrop();
  for (int round = 0; round < 40; ++round) {
    std::vector<RenderStop> stops(round % 6);
    for (RenderStop& st : stops) {
      st.location = round % 7 == 3 ? 0.5f : unit(rng) * 1.2f - 0.1f;
      const float alpha = round % 3 == 0 ? unit(rng) : 1.0f;
      st.rgba = {unit(rng), unit(rng), unit(rng), alpha};
    }
    std::sort(stops.begin(), stops.end(), [](const RenderStop& a, const RenderStop& b) { return a.location < b.location; });
    GradientPaint paint{coord(rng), coord(rng), coord(rng), coord(rng)};
    if (round % 8 == 5) paint.tx = paint.fx, paint.ty = paint.fy;
    paint.style = static_cast<vector::GradientStyle>(round % 5);
    paint.reverse = round % 4 == 1;
    paint.dither = round % 2 == 0;
    const geom::Rect rect = round % 2 ? geom::Rect{0, 0, 512, 256} : geom::Rect{5, 3, 301, 290};

    raster::Surface general = base;
    paint_gradient_region(general, rect, paint, stops, &all);
    for (const raster::VectorLevel level :
         {raster::VectorLevel::Scalar, raster::VectorLevel::Avx2, raster::VectorLevel::Avx512}) {
      raster::Surface fast = base;
      paint_gradient_region(fast, rect, paint, stops, nullptr, level);
      for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 520; ++x) {
          std::array<float, 4> a{}, b{};
          raster::sample_pixel(fast, x, y, a);
          raster::sample_pixel(general, x, y, b);
          ASSERT_EQ(a, b) << "round " << round << " level " << int(level) << " at " << x << "," << y;
        }
    }
  }
  // The shared backdrop itself is untouched.
  const raster::Surface fresh = backdrop();
  for (int32_t y = 0; y < 300; y += 7)
    for (int32_t x = 0; x < 520; x += 5) {
      std::array<float, 4> a{}, b{};
      raster::sample_pixel(base, x, y, a);
      raster::sample_pixel(fresh, x, y, b);
      ASSERT_EQ(a, b) << x << "," << y;
    }
}

}  // namespace
}  // namespace qv::edit::gradient_paint_test
