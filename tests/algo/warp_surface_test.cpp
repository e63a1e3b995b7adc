// The projective warp: exact reproduction at whole-pixel moves, premultiplied interpolation at edges,
// what falls outside the source rectangle, and the degenerate matrices that give nothing.
#include "algo/warp_surface.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>

#include "raster/surface_geometry.hpp"

namespace qv::algo {
namespace {

raster::PixelFormat rgba8() {
  return {raster::ColorMode::Rgb, raster::SampleType::U8, true};
}

// Pixels of varying colour and alpha over `rect`.
raster::Surface pattern(const geom::Rect& rect) {
  raster::Surface s = raster::new_surface(rgba8());
  std::vector<float> v;
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x)
      for (float c : {float((x * 7) % 256) / 255, float((y * 13) % 256) / 255, float((x + y) % 256) / 255,
                      float(128 + (x * y) % 128) / 255})
        v.push_back(c);
  EXPECT_TRUE(raster::write_region(s, rect, v));
  return s;
}

std::vector<uint8_t> bytes(const raster::Surface& s, const geom::Rect& r) {
  return *raster::read_region_raw(s, r);
}

TEST(WarpSurfaceTest, WholePixelMovesReproduceThePixelsWithEveryMethod) {
  const geom::Rect src{3, 5, 300, 270};
  const raster::Surface s = pattern(src);
  for (ResampleMethod method : {ResampleMethod::Nearest, ResampleMethod::Bilinear, ResampleMethod::Bicubic}) {
    const raster::Surface moved = warp_surface_projective(s, src, {1, 0, 10, 0, 1, -7, 0, 0, 1}, method);
    EXPECT_EQ(raster::surface_content_bounds(moved), geom::rect_translated(src, 10, -7));
    EXPECT_EQ(bytes(moved, geom::rect_translated(src, 10, -7)), bytes(s, src)) << int(method);
    // A mirror about the rectangle: pixel x lands on x0 + x1 - 1 - x.
    const raster::Surface mirrored = warp_surface_projective(s, src, {-1, 0, 303, 0, 1, 0, 0, 0, 1}, method);
    std::array<float, 4> a{}, b{};
    raster::sample_pixel(s, 3, 100, a);
    raster::sample_pixel(mirrored, 299, 100, b);
    EXPECT_EQ(a, b) << int(method);
  }
}

TEST(WarpSurfaceTest, EdgesFadeWithoutBleedingColourAndTheOutsideIsNotSampled) {
  // An opaque red block beside a transparent area that holds green colour values.
  raster::Surface s = raster::new_surface(rgba8());
  const float red[4] = {1, 0, 0, 1}, green_clear[4] = {0, 1, 0, 0};
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 4, 4}, red));
  ASSERT_TRUE(raster::fill_region(s, {4, 0, 8, 4}, green_clear));
  const raster::Surface half = warp_surface_projective(s, {0, 0, 8, 4}, {1, 0, 0.5, 0, 1, 0, 0, 0, 1},
                                                       ResampleMethod::Bilinear);
  std::array<float, 4> edge{};
  raster::sample_pixel(half, 4, 1, edge);  // half red, half clear
  EXPECT_FLOAT_EQ(edge[0], 1.0f);
  EXPECT_FLOAT_EQ(edge[1], 0.0f);
  EXPECT_NEAR(edge[3], 0.5f, 1.0f / 255);
  raster::sample_pixel(half, 0, 1, edge);  // the left edge: half of the first column
  EXPECT_NEAR(edge[3], 0.5f, 1.0f / 255);

  // Only the rectangle given is moved, even where the surface has more.
  const raster::Surface part = warp_surface_projective(s, {0, 0, 2, 2}, {1, 0, 20, 0, 1, 0, 0, 0, 1},
                                                       ResampleMethod::Bicubic);
  EXPECT_EQ(raster::surface_content_bounds(part), (geom::Rect{20, 0, 22, 2}));
}

TEST(WarpSurfaceTest, DegenerateMatricesGiveAnEmptySurface) {
  const raster::Surface s = pattern({0, 0, 16, 16});
  const geom::Matrix3 cases[] = {
      {0, 0, 5, 0, 0, 5, 0, 0, 1},              // singular
      {1, 0, 0, 0, 1, 0, 1.0 / 16, 0, -1},       // a corner on the vanishing line
      {1, 0, 1e308, 0, 1, -1e308, 0, 0, 1},      // thrown far beyond the plane
  };
  for (const auto& m : cases) {
    const raster::Surface out = warp_surface_projective(s, {0, 0, 16, 16}, m, ResampleMethod::Bilinear);
    EXPECT_TRUE(out.tiles.empty());
    EXPECT_TRUE(out.format.alpha);
  }
  EXPECT_TRUE(warp_surface_projective(s, {}, geom::kIdentity3, ResampleMethod::Nearest).tiles.empty());
}

TEST(WarpSurfaceTest, TheResultDoesNotDependOnTheThreads) {
  const geom::Rect src{0, 0, 600, 300};
  const raster::Surface s = pattern(src);
  const double c = std::cos(0.5), n = std::sin(0.5);
  const geom::Matrix3 turn{c, -n, 200, n, c, -50, 0.0002, 0, 1};
  for (ResampleMethod method : {ResampleMethod::Bilinear, ResampleMethod::Bicubic}) {
    raster::Surface one;
    {
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = warp_surface_projective(s, src, turn, method);
    }
    const raster::Surface many = warp_surface_projective(s, src, turn, method);
    const geom::Rect b = raster::surface_content_bounds(many);
    ASSERT_EQ(raster::surface_content_bounds(one), b);
    EXPECT_EQ(bytes(one, b), bytes(many, b)) << int(method);
  }
}

TEST(WarpSurfaceTest, ASourceWithoutAlphaComesBackOpaqueInside) {
  raster::Surface grey = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U16, false});
  const float v[1] = {0.25f};
  ASSERT_TRUE(raster::fill_region(grey, {0, 0, 10, 10}, v));
  const raster::Surface out = warp_surface_projective(grey, {0, 0, 10, 10}, {2, 0, 0, 0, 2, 0, 0, 0, 1},
                                                      ResampleMethod::Bicubic);
  std::array<float, 2> px{};
  raster::sample_pixel(out, 10, 10, px);
  EXPECT_NEAR(px[0], 0.25f, 1e-4);
  EXPECT_FLOAT_EQ(px[1], 1.0f);
  raster::sample_pixel(out, 1, 1, px);
  EXPECT_FLOAT_EQ(px[1], 1.0f);
  // The one-pixel band around the mapped rectangle takes the edge taps, partly covered.
  EXPECT_EQ(raster::surface_content_bounds(out), (geom::Rect{-1, -1, 21, 21}));
  raster::sample_pixel(out, -1, 5, px);
  EXPECT_GT(px[1], 0.0f);
  EXPECT_LT(px[1], 1.0f);
}

}  // namespace
}  // namespace qv::algo
