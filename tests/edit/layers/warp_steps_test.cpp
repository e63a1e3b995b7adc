// The warp steps' selection rule, with a warp that moves every pixel 8 to the right.
#include "edit/layers/warp_steps.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/doc_fixture.hpp"

namespace qv::edit::warp_steps_test {
namespace {

// The warp handed to the steps under test. It copies the content rectangle 8 columns to the right
// into a fresh surface of the same format, so whatever the copy doesn't cover keeps the default
// value.
raster::Surface shift_right(const raster::Surface& s) {
  raster::Surface out = raster::new_surface(s.format);
  const geom::Rect r = raster::surface_content_bounds(s);
  // A surface without content has no rectangle to read or write, so the blank result is returned
  // as it is.
  if (r.empty()) return out;
  std::vector<float> v;
  // The fatal ASSERT macros can't be used in a function that returns a value, so a failure here is
  // recorded and the function goes on.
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

// The red square over columns 0 to 32 ends up over 8 to 40. Column 4 is then uncovered, which a
// format without alpha could not express, so the result gains alpha while the input keeps its
// format.
TEST(WarpSteps, WithoutASelectionTheWholeLayerMovesAndGainsAlpha) {
  raster::Surface opaque = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(opaque, {0, 0, 32, 32}, std::array<float, 3>{1, 0, 0}));
  const raster::Surface out = warp_surface_step(opaque, nullptr, shift_right);
  EXPECT_TRUE(out.format.alpha);
  EXPECT_EQ(px(out, 4, 4), kClear);  // uncovered by the warp
  EXPECT_EQ(px(out, 12, 4), kRed);
  EXPECT_FALSE(opaque.format.alpha);
}

// The selection covers columns 0 to 32 of a red strip 64 wide. Its pixels land on 8 to 40, leaving
// 0 to 8 transparent. Column 66 would turn red if the unselected half moved as well, since that
// half would then reach 72.
TEST(WarpSteps, WithASelectionOnlyTheSelectedHalfMoves) {
  raster::Surface layer = raster::new_surface(doc::testing::rgba8());
  ASSERT_TRUE(raster::fill_region(layer, {0, 0, 64, 16}, kRed));
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(sel, {0, 0, 32, 16}, std::array<float, 1>{1}));
  // Kept for the comparison at the end, because the step has to return a new surface and leave its
  // input alone.
  const raster::Surface before = layer;
  const raster::Surface out = warp_surface_step(layer, &sel, shift_right);
  EXPECT_EQ(px(out, 2, 4)[3], 0.0f);  // left behind by the selected pixels: transparent
  EXPECT_EQ(px(out, 10, 4), kRed);    // moved in
  EXPECT_EQ(px(out, 50, 4), kRed);    // unselected: stays
  EXPECT_EQ(px(out, 66, 4)[3], 0.0f);  // unselected pixels do not move
  EXPECT_TRUE(layer == before);
}

// A field over 64×16 whose every node shows the content 12 px to its right.
algo::LiquifyMesh shifted_field() {
  algo::LiquifyMesh mesh = algo::new_liquify_mesh({0, 0, 64, 16}, 1);
  // A displacement points from the place shown to the place it is read from, so a positive x moves
  // the picture to the left: column 24 shows what was at 36.
  for (auto& d : mesh.displacement) d = {12.0f, 0.0f};
  return mesh;
}

// The layer is red up to column 32 and blue beyond it. At column 24 the warped pixel is blue and
// the unwarped one red, so a selection of one half has to give an even mix of the two, still fully
// opaque.
TEST(WarpSteps, LiquifyMixesThroughAFeatheredSelection) {
  raster::Surface layer = raster::new_surface(doc::testing::rgba8());
  ASSERT_TRUE(raster::fill_region(layer, {0, 0, 32, 16}, kRed));
  ASSERT_TRUE(raster::fill_region(layer, {32, 0, 64, 16}, std::array<float, 4>{0, 0, 1, 1}));
  // Float samples hold 0.5 exactly, which 8-bit samples can't.
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::F32, false});
  ASSERT_TRUE(raster::fill_region(sel, {0, 0, 64, 8}, std::array<float, 1>{0.5f}));
  const algo::LiquifyMesh mesh = shifted_field();

  const raster::Surface whole = liquify_step(mesh, layer, nullptr);
  EXPECT_EQ(px(whole, 24, 4), (std::array<float, 4>{0, 0, 1, 1}));  // the blue from 36 shows at 24

  const raster::Surface out = liquify_step(mesh, layer, &sel);
  const std::array<float, 4> half = px(out, 24, 4);
  // The tolerance is one 8-bit step, because 0.5 falls between two values of the layer's format.
  EXPECT_NEAR(half[0], 0.5f, 1.0f / 255);
  EXPECT_NEAR(half[2], 0.5f, 1.0f / 255);
  EXPECT_EQ(half[3], 1.0f);
  EXPECT_EQ(px(out, 24, 12), kRed);  // outside the selection the unwarped pixel stays
}

// A full selection must not bring pixels into a layer that has none.
TEST(WarpSteps, LiquifyOfAnEmptyLayerStaysEmptyWithASelection) {
  const raster::Surface empty = raster::new_surface(doc::testing::rgba8());
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(sel, {0, 0, 64, 16}, std::array<float, 1>{1}));
  EXPECT_TRUE(raster::surface_content_bounds(liquify_step(shifted_field(), empty, &sel)).empty());
}

// The plane squeezes 64 columns into 32, so x is halved and y stays. Column 10 shows red from
// column 20, and column 50 lies outside the moved plane.
TEST(WarpSteps, PerspectiveStepOnAnOpaqueLayerGainsAlphaAndMasksFollowThePointMap) {
  raster::Surface opaque = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(opaque, {0, 0, 64, 64}, std::array<float, 3>{1, 0, 0}));
  // The right edge pulled in to x = 32: the right half of the layer is uncovered.
  const std::vector<algo::PlaneQuad> planes{
      {{{{0, 0}, {64, 0}, {64, 64}, {0, 64}}}, {{{0, 0}, {32, 0}, {32, 64}, {0, 64}}}}};
  const raster::Surface out = perspective_warp_step(planes, raster::Interpolation::Bilinear, opaque, nullptr);
  EXPECT_TRUE(out.format.alpha);
  EXPECT_EQ(px(out, 10, 30), kRed);
  EXPECT_EQ(px(out, 50, 30)[3], 0.0f);

  const auto prepared = algo::build_perspective_warp(planes);
  ASSERT_TRUE(prepared);
  // The map runs forward, from a place before the warp to its place after it: (64, 10) goes to
  // (32, 10).
  const raster::PointMapping map = perspective_point_map(*prepared);
  const geom::Point p = map(64, 10);
  EXPECT_NEAR(p.x, 32, 1e-6);
  EXPECT_NEAR(p.y, 10, 1e-6);

  const std::array<float, 1> white{1};
  // White is the default value, so the mask reveals everything except the black block filled in
  // next.
  raster::Surface mask = raster::new_surface_with_default({raster::ColorMode::Grayscale, raster::SampleType::U8, false}, white);
  ASSERT_TRUE(raster::fill_region(mask, {32, 0, 64, 64}, std::array<float, 1>{0}));
  const raster::Surface moved = mask_follow_warp(map, mask);
  std::array<float, 1> m{};
  raster::sample_pixel(moved, 20, 30, m);  // the hidden right half now lies over 16..32
  EXPECT_EQ(m[0], 0.0f);
  // Column 8 comes from column 16, which was white before the warp.
  raster::sample_pixel(moved, 8, 30, m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_TRUE(mask_follow_warp({}, mask) == mask);  // a warp without a mapping leaves the mask as it is
}

// Searching for a fragment leaves the rest of the message free to change, but the rejected text
// and the list of accepted words are fixed.
TEST(WarpSteps, StraightenErrorQuotesTheText) {
  const engine::CommandError e = straighten_error("edit.perspectiveWarp", "diagonal");
  EXPECT_NE(e.text().find("unknown straighten \"diagonal\" (horizontal|vertical|auto)"), std::string::npos)
      << e.text();
}

}  // namespace
}  // namespace qv::edit::warp_steps_test
