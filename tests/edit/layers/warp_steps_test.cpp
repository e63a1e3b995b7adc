// The warp steps' selection rule, with a warp that moves every pixel 8 to the right.
#include "edit/layers/warp_steps.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/doc_fixture.hpp"

namespace qv::edit::warp_steps_test {
namespace {

raster::Surface shift_right(const raster::Surface& s) {
  raster::Surface out = raster::new_surface(s.format);
  const geom::Rect r = raster::surface_content_bounds(s);
  if (r.empty()) return out;
  std::vector<float> v;
  EXPECT_TRUE(raster::read_region_into(s, r, v));
  EXPECT_TRUE(raster::write_region(out, {r.x0 + 8, r.y0, r.x1 + 8, r.y1}, v));
  return out;
}

std::array<float, 4> px(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> out{};
  raster::sample_pixel(s, x, y, out);
  return out;
}

constexpr std::array<float, 4> kRed{1, 0, 0, 1}, kClear{0, 0, 0, 0};

TEST(WarpSteps, WithoutASelectionTheWholeLayerMovesAndGainsAlpha) {
  raster::Surface opaque = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(opaque, {0, 0, 32, 32}, std::array<float, 3>{1, 0, 0}));
  const raster::Surface out = warp_surface_step(opaque, nullptr, shift_right);
  EXPECT_TRUE(out.format.alpha);
  EXPECT_EQ(px(out, 4, 4), kClear);  // uncovered by the warp
  EXPECT_EQ(px(out, 12, 4), kRed);
  EXPECT_FALSE(opaque.format.alpha);
}

TEST(WarpSteps, WithASelectionOnlyTheSelectedHalfMoves) {
  raster::Surface layer = raster::new_surface(doc::testing::rgba8());
  ASSERT_TRUE(raster::fill_region(layer, {0, 0, 64, 16}, kRed));
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(sel, {0, 0, 32, 16}, std::array<float, 1>{1}));
  const raster::Surface before = layer;
  const raster::Surface out = warp_surface_step(layer, &sel, shift_right);
  EXPECT_EQ(px(out, 2, 4)[3], 0.0f);  // left behind by the selected pixels: transparent
  EXPECT_EQ(px(out, 10, 4), kRed);    // moved in
  EXPECT_EQ(px(out, 50, 4), kRed);    // unselected: stays
  EXPECT_EQ(px(out, 66, 4)[3], 0.0f);  // unselected pixels do not move
  EXPECT_TRUE(layer == before);
}

TEST(WarpSteps, StraightenErrorQuotesTheText) {
  const engine::CommandError e = straighten_error("edit.perspectiveWarp", "diagonal");
  EXPECT_NE(e.text().find("unknown straighten \"diagonal\" (horizontal|vertical|auto)"), std::string::npos)
      << e.text();
}

}  // namespace
}  // namespace qv::edit::warp_steps_test
