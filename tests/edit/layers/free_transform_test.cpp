// The pieces Free Transform is made of: the frame of a layer within the selection, lifting selected
// pixels and compositing them back, and a mask's selected part moved with its default left behind.
#include "edit/layers/free_transform.hpp"

#include <gtest/gtest.h>

#include "edit/layers/align.hpp"

#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"

namespace qv::edit::free_transform_test {
namespace {

// One sample per pixel and no alpha, the shape used here for both selections and masks.
constexpr raster::PixelFormat kGrey8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// Pixels outside the rectangle read as the default: 0 suits a selection, 1 a reveal-all mask. The
// check is EXPECT because ASSERT cannot be used in a function that returns a value.
raster::Surface grey(const geom::Rect& r, float v, float def = 0) {
  raster::Surface s = raster::new_surface_with_default(kGrey8, std::vector<float>{def});
  EXPECT_TRUE(raster::fill_region(s, r, std::vector<float>{v}));
  return s;
}

std::array<float, 4> rgba_at(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(s, x, y, v);
  return v;
}

// Covers how a layer's frame is found: pixels count only where the selection covers them, a group
// takes the union over its children, and a group without children uses its mask.
TEST(LayerBoundsInSelection, GroupsUniteClippedChildrenAndEmptyOnesFallBackToTheMask) {
  doc::Document d = doc::new_document("F", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  auto block = [](geom::Rect r) {
    raster::Surface s = raster::new_surface(doc::testing::rgba8());
    EXPECT_TRUE(raster::fill_region(s, r, std::vector<float>{1, 0, 0, 1}));
    return doc::new_layer("L", std::move(s));
  };
  doc::GroupContent g;
  g.children.push_back(block({0, 0, 40, 40}));
  g.children.push_back(block({100, 0, 140, 40}));
  const doc::Layer group = doc::new_layer("G", std::move(g));
  // Clipped to this selection the children become {20, 10, 40, 30} and {100, 10, 120, 30}, whose
  // union is the selection itself. The gap between them stays inside the frame.
  d.selection = grey({20, 10, 120, 30}, 1);
  EXPECT_EQ(layer_bounds_in_selection(d, group), (geom::Rect{20, 10, 120, 30}));
  // A layer that misses the selection gives an empty rectangle here, not an absent value.
  EXPECT_EQ(layer_bounds_in_selection(d, block({150, 50, 160, 60})), geom::Rect{});
  doc::Layer empty = doc::new_layer("E", doc::GroupContent{});
  empty.mask = doc::Mask{grey({5, 5, 9, 9}, 1)};
  EXPECT_EQ(layer_bounds_in_selection(d, empty), (geom::Rect{5, 5, 9, 9}));  // not limited by the selection
}

// Here an absent value means there is nothing to measure. A layer is looked up by id at any depth,
// and an adjustment counts only through its mask.
TEST(LayerPixelBounds, NoneForGroupsBareAdjustmentsAndPixelsOutsideTheSelection) {
  doc::Document d = doc::new_document("F", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface block = raster::new_surface(doc::testing::rgba8());
  ASSERT_TRUE(raster::fill_region(block, {10, 10, 30, 20}, std::vector<float>{1, 0, 0, 1}));
  doc::GroupContent g;
  g.children.push_back(doc::new_layer("In", block));
  d.layers.push_back(doc::new_layer("G", std::move(g)));
  d.layers.push_back(doc::new_layer("Adj", doc::Adjustment{}));
  doc::Layer masked = doc::new_layer("Masked", doc::Adjustment{});
  masked.mask = doc::Mask{grey({50, 50, 60, 70}, 1)};
  d.layers.push_back(std::move(masked));
  using doc::testing::layer_id;
  EXPECT_EQ(layer_pixel_bounds(d, layer_id(d, "In")), (geom::Rect{10, 10, 30, 20}));
  EXPECT_EQ(layer_pixel_bounds(d, layer_id(d, "G")), std::nullopt);  // even with pixels inside
  EXPECT_EQ(layer_pixel_bounds(d, layer_id(d, "Adj")), std::nullopt);
  EXPECT_EQ(layer_pixel_bounds(d, layer_id(d, "Masked")), (geom::Rect{50, 50, 60, 70}));
  // An unknown id gives the same absent value as a layer without pixels, so callers cannot tell
  // the two apart.
  EXPECT_EQ(layer_pixel_bounds(d, 999999), std::nullopt);
  d.selection = grey({100, 0, 200, 100}, 1);
  EXPECT_EQ(layer_pixel_bounds(d, layer_id(d, "In")), std::nullopt);  // wholly outside the selection
}

// The view is reported only when a mode is set, the viewed layer is the active one, and that layer
// exists and has a mask. Each null case below breaks one of these.
TEST(LayerMaskViewJson, ReportsTheViewOnlyWhileItsLayerIsActiveAndMasked) {
  doc::Document d = doc::testing::document_with({"a", "b", "c"});
  const doc::LayerId a = doc::testing::layer_id(d, "a"), b = doc::testing::layer_id(d, "b"),
                     c = doc::testing::layer_id(d, "c");
  // The masks must be set before the document moves into the slot, where it is held as const. The
  // ids taken above remain valid, being plain values.
  doc::find_layer(d, a)->mask = doc::new_white_mask();
  doc::find_layer(d, b)->mask = doc::new_white_mask();
  engine::DocumentSlot slot;
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  constexpr doc::LayerId kGone = 999999;
  struct Case {
    const char* what;
    std::optional<bool> mode;
    doc::LayerId viewed;
    std::optional<doc::LayerId> active;
    nlohmann::json expected;
  };
  // The nullptr entries become JSON null. In the last two rows the viewed and active ids agree, so
  // only the missing mask or missing layer can turn the view off.
  const Case cases[] = {
      {"grey on the active masked layer", engine::kMaskViewGray, a, a, {{"layer", a}, {"mode", "gray"}}},
      {"overlay on the active masked layer", engine::kMaskViewOverlay, b, b, {{"layer", b}, {"mode", "overlay"}}},
      {"view off", std::nullopt, a, a, nullptr},
      {"no active layer", engine::kMaskViewGray, a, std::nullopt, nullptr},
      {"another layer is active", engine::kMaskViewOverlay, a, b, nullptr},
      {"the active layer has no mask", engine::kMaskViewGray, c, c, nullptr},
      {"the layer is gone", engine::kMaskViewGray, kGone, kGone, nullptr},
  };
  // Every case sets all three fields again, so one slot can be reused without a case inheriting
  // state from the one before.
  for (const Case& k : cases) {
    slot.channel_view.mask_target = k.mode;
    slot.channel_view.mask_target_layer = k.viewed;
    slot.active_layer_id = k.active;
    EXPECT_EQ(layer_mask_view_json(slot), k.expected) << k.what;
  }
}

// Lifting splits each pixel's alpha by the selection's coverage c: the lifted part gets alpha * c
// and the remainder alpha * (1 - c).
TEST(LiftAndComposite, SelectedCoverageSplitsAlphaAndOverRestoresIt) {
  raster::Surface s = raster::new_surface(doc::testing::rgba8());
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 4, 1}, std::vector<float>{1, 0, 0, 1}));
  raster::Surface sel = grey({0, 0, 1, 1}, 1);
  ASSERT_TRUE(raster::fill_region(sel, {1, 0, 2, 1}, std::vector<float>{0.5f}));
  LiftedPixels parts = extract_masked_pixels(s, sel);
  EXPECT_EQ(rgba_at(parts.lifted, 0, 0)[3], 1.0f);
  EXPECT_EQ(rgba_at(parts.remainder, 0, 0)[3], 0.0f);
  // Half coverage is not exact in 8 bits (128 / 255 is about 0.502), hence a tolerance of one
  // step.
  EXPECT_NEAR(rgba_at(parts.lifted, 1, 0)[3], 0.5f, 1.0f / 255);
  EXPECT_NEAR(rgba_at(parts.remainder, 1, 0)[3], 0.5f, 1.0f / 255);
  EXPECT_EQ(rgba_at(parts.lifted, 2, 0)[3], 0.0f);
  EXPECT_EQ(rgba_at(parts.remainder, 2, 0), (std::array<float, 4>{1, 0, 0, 1}));
  // Composites the second surface over the first, changing the first in place.
  blend_surface_over(parts.remainder, parts.lifted);
  EXPECT_EQ(rgba_at(parts.remainder, 0, 0), (std::array<float, 4>{1, 0, 0, 1}));
  // Over does not add the halves back to 1: 0.5 + 0.5 * (1 - 0.5) = 0.75. Only pixels that were
  // fully selected or not selected at all come back exactly.
  EXPECT_NEAR(rgba_at(parts.remainder, 1, 0)[3], 0.75f, 2.0f / 255);  // half over half
  // An opaque source replaces; a transparent one leaves the destination.
  raster::Surface dst = raster::new_surface(doc::testing::rgba8());
  ASSERT_TRUE(raster::fill_region(dst, {0, 0, 2, 1}, std::vector<float>{0, 0, 1, 1}));
  raster::Surface src = raster::new_surface(doc::testing::rgba8());
  ASSERT_TRUE(raster::fill_region(src, {0, 0, 1, 1}, std::vector<float>{0, 1, 0, 1}));
  // The source covers only the first pixel; the second is transparent there, so the blue below
  // must survive unchanged.
  blend_surface_over(dst, src);
  EXPECT_EQ(rgba_at(dst, 0, 0), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(rgba_at(dst, 1, 0), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(TransformSelectedPixels, MovesOnlyTheSelectedPartAndLeavesTheDefaultBehind) {
  // A reveal-all mask with a black bar; the left half of the bar is selected and moved down.
  const raster::Surface mask = grey({0, 0, 20, 4}, 0, 1);
  // The selection covers x 0 to 10 of a bar 20 wide, so x = 5 samples the moved half and x = 15
  // the half that stays.
  const raster::Surface sel = grey({0, 0, 10, 4}, 1);
  // The matrix is row by row, so the 50 at index 5 is a shift down. Nearest with a whole-pixel
  // shift keeps values exact, which allows the equality checks below.
  const raster::Surface moved =
      transform_selected_pixels(mask, sel, {1, 0, 0, 0, 1, 50, 0, 0, 1}, raster::Interpolation::Nearest);
  std::vector<float> v(1);
  raster::sample_pixel(moved, 5, 2, v);
  EXPECT_EQ(v[0], 1.0f);  // vacated: the mask's default
  raster::sample_pixel(moved, 5, 52, v);
  EXPECT_EQ(v[0], 0.0f);
  raster::sample_pixel(moved, 15, 2, v);
  EXPECT_EQ(v[0], 0.0f);  // not selected: stays
  // Nothing selected: the whole surface moves.
  const raster::Surface none = raster::new_surface(kGrey8);
  // An empty selection means no restriction rather than nothing to move, so the right half of the
  // bar goes down as well.
  const raster::Surface all = transform_selected_pixels(mask, none, {1, 0, 0, 0, 1, 50, 0, 0, 1},
                                                        raster::Interpolation::Nearest);
  // The mask's default is 1, so these bounds enclose only the black bar, shifted from rows 0 to 4
  // to rows 50 to 54.
  EXPECT_EQ(raster::surface_content_bounds(all), (geom::Rect{0, 50, 20, 54}));
}

}  // namespace
}  // namespace qv::edit::free_transform_test
