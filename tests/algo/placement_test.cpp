// Placing contents through a transform and a warp: the transform alone picks an exact offset or a
// resampling; a warp that changes nothing is ignored; a real warp bends the contents in their own
// coordinates before the transform places them, and the result has alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "algo/placement.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::algo::placement_test {
namespace {

using raster::PixelFormat;
using raster::Surface;

// Contents in 8-bit RGB, without and with alpha.
constexpr PixelFormat kRgb8{raster::ColorMode::Rgb, raster::SampleType::U8, false};
constexpr PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

Surface pattern(PixelFormat format, const geom::Rect& rect) {
  Surface s = raster::new_surface(format);
  std::vector<float> v;
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      v.insert(v.end(), {float((x * 7) % 256) / 255, float((y * 13) % 256) / 255, float((x + y) % 256) / 255});
      if (format.alpha) v.push_back(1);
    }
  EXPECT_TRUE(raster::write_region(s, rect, v));
  return s;
}

std::vector<uint8_t> raw(const Surface& s, const geom::Rect& r) { return *raster::read_region_raw(s, r); }

TEST(ApplyWarp, TheTransformAlonePicksAnExactOffsetOrAResampling) {
  const geom::Rect rect{0, 0, 20, 12};
  const Surface src = pattern(kRgb8, rect);
  // Identity and near-whole translations are exact offsets in the source's own format.
  struct Case {
    geom::Affine affine;
    int32_t dx, dy;
  } exact[] = {{geom::Affine::identity(), 0, 0}, {geom::Affine::translate(3.0000000001, -2), 3, -2}};
  for (const Case& c : exact) {
    const auto out = apply_warp(src, rect, c.affine, std::nullopt);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, raster::offset_surface(src, c.dx, c.dy));
  }
  // A fractional move resamples: the pixels are mixed, not moved.
  const auto moved = apply_warp(src, rect, geom::Affine::translate(3.1, -2), std::nullopt);
  ASSERT_TRUE(moved);
  EXPECT_NE(raw(*moved, {3, -2, 23, 10}), raw(src, rect));
}

TEST(ApplyWarp, WarpsThatChangeNothingAreIgnored) {
  const geom::Rect rect{0, 0, 16, 16};
  const Surface src = pattern(kRgb8, rect);
  const std::array<double, 4> box{0, 0, 16, 16};
  geom::Warp none;
  geom::Warp flat{geom::WarpStyle::Arc, 0, 0, 0, false, box, std::nullopt};
  geom::Warp grid{geom::WarpStyle::Custom, 0, 0, 0, false, box, geom::warp_grid(box, 2, 2)};
  const auto plain = apply_warp(src, rect, geom::Affine::translate(5, 1), std::nullopt);
  for (const geom::Warp& w : {none, flat, grid}) {
    const auto out = apply_warp(src, rect, geom::Affine::translate(5, 1), w);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, *plain);
  }
}

TEST(ApplyWarp, AMeshWarpMovesTheContentsBeforeTheTransform) {
  const geom::Rect rect{0, 0, 16, 16};
  const Surface src = pattern(kRgb8, rect);
  // A mesh whose points all moved 10 pixels right, then a 200-pixel move down: every pixel lands 10
  // right and 200 down, unchanged, and the result gained an opaque alpha.
  const std::array<double, 4> box{0, 0, 16, 16};
  geom::BezierMesh mesh = geom::warp_grid(box, 1, 1);
  for (auto& p : mesh.points) p.x += 10;
  const geom::Warp w{geom::WarpStyle::Custom, 0, 0, 0, false, box, mesh};
  const auto out = apply_warp(src, rect, geom::Affine::translate(0, 200), w);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->format, kRgba8);
  EXPECT_EQ(raster::surface_content_bounds(*out), (geom::Rect{10, 200, 26, 216}));
  const auto got = raw(*out, {10, 200, 26, 216});
  const auto want = raw(src, rect);
  for (size_t k = 0; k < want.size() / 3; ++k) {
    ASSERT_EQ((std::vector<uint8_t>(got.begin() + ptrdiff_t(k * 4), got.begin() + ptrdiff_t(k * 4 + 3))),
              (std::vector<uint8_t>(want.begin() + ptrdiff_t(k * 3), want.begin() + ptrdiff_t(k * 3 + 3))))
        << k;
    ASSERT_EQ(got[k * 4 + 3], 255);
  }
}

TEST(ApplyWarp, AStyleWarpBendsTheContentsWhereTheWarpThenTheTransformSendThem) {
  // A small opaque block near the top left of a 64 x 64 box bent by an arc, then scaled by 2 and moved:
  // its weight lands where the transform puts the warped block centre.
  const geom::Rect rect{0, 0, 64, 64};
  Surface src = raster::new_surface(kRgba8);
  ASSERT_TRUE(raster::fill_region(src, {8, 8, 12, 12}, std::vector<float>{1, 1, 1, 1}));
  const geom::Warp arc{geom::WarpStyle::Arc, 50, 0, 0, false, {0, 0, 64, 64}, std::nullopt};
  const geom::Affine place{{2, 0, 0, 2, 100, 50}};
  const auto out = apply_warp(src, rect, place, arc);
  ASSERT_TRUE(out) << out.error();
  const geom::Point want = place.apply(geom::warp_point(arc, 10, 10));
  const geom::Point unwarped = place.apply({10, 10});
  ASSERT_GT(std::hypot(want.x - unwarped.x, want.y - unwarped.y), 4.0);  // the arc really moves the block
  const geom::Rect b = raster::surface_content_bounds(*out);
  const auto v = *raster::read_region(*out, b);
  double sum = 0, sx = 0, sy = 0;
  for (int32_t y = b.y0; y < b.y1; ++y)
    for (int32_t x = b.x0; x < b.x1; ++x) {
      const double a = v[(size_t(y - b.y0) * size_t(b.width()) + size_t(x - b.x0)) * 4 + 3];
      sum += a, sx += a * (x + 0.5), sy += a * (y + 0.5);
    }
  ASSERT_GT(sum, 40.0);  // about 8 x 8 pixels of coverage
  EXPECT_NEAR(sx / sum, want.x, 1.0);
  EXPECT_NEAR(sy / sum, want.y, 1.0);
}

TEST(ApplyWarp, BrokenPlacementsAreErrors) {
  const geom::Rect rect{0, 0, 8, 8};
  const Surface src = pattern(kRgba8, rect);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const geom::Warp arc{geom::WarpStyle::Arc, 50, 0, 0, false, {0, 0, 8, 8}, std::nullopt};
  struct Case {
    geom::Affine affine;
    std::optional<geom::Warp> warp;
    const char* error;
  } cases[] = {
      {{{1, 0, 0, 1, nan, 0}}, std::nullopt, "the smart object's transform is not finite"},
      {{{1, 0, 0, 1, nan, 0}}, arc, "the smart object's transform is not finite"},
      {geom::Affine::translate(1e10, 0), std::nullopt, "the placed contents would leave the pixel plane"},
      {{{1e308, 0, 0, 1e308, 0, 0}}, arc, "the placed contents would leave the pixel plane"},
  };
  for (const Case& c : cases) {
    const auto out = apply_warp(src, rect, c.affine, c.warp);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
  }
}

}  // namespace
}  // namespace qv::algo::placement_test
