// Layer bounds, skip tests and the per-tile content bounds cache.
#include "compose/bounds.hpp"

#include <gtest/gtest.h>

#include "compose/content.hpp"
#include "compose/effects.hpp"
#include "fixture.hpp"

namespace qv::compose::bounds_test {
namespace {

using test::solid_layer;

TEST(NonzeroBounds, FindsPixelsAnywhereAndIgnoresDefaultTiles) {
  raster::Surface s = raster::new_surface(test::rgba());
  EXPECT_EQ(nonzero_bounds(s), geom::Rect{});
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 300, 300}, std::vector<float>{0, 0, 0, 0}));  // default bytes only
  EXPECT_EQ(nonzero_bounds(s), geom::Rect{});
  raster::write_pixel(s, 300, 10, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(nonzero_bounds(s), (geom::Rect{300, 10, 301, 11}));
  raster::write_pixel(s, -200, 40, std::vector<float>{0, 0, 0, 0.5f});
  EXPECT_EQ(nonzero_bounds(s), (geom::Rect{-200, 10, 301, 41}));
}

// Stored tiles of default bytes over a block of 5 x 5 tiles (from column -2 and row -1), with a few
// pixels written inside: the bounds are those of the written pixels wherever in the block they lie,
// whichever column or row holds the extreme ones.
TEST(NonzeroBounds, ContentInsideABlockOfDefaultTilesGivesTheWrittenPixelsBounds) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> pixels;
  };
  const Case cases[] = {
      {"one pixel in the middle tile", {{600, 700}}},
      {"two inner tiles on different rows and columns", {{300, 1000}, {1000, 300}}},
      {"the outer ring only", {{-512, 0}, {767, 1023}}},
      {"a far column pixel beside a near pixel of the next column", {{-257, 40}, {-256, 900}, {767, 5}}},
      {"a far row pixel beside a near pixel of the next row", {{100, -1}, {-300, 0}, {600, 1023}}},
  };
  for (const Case& c : cases) {
    raster::Surface s = raster::new_surface(test::rgba());
    ASSERT_TRUE(raster::fill_region(s, {-512, -256, 768, 1024}, std::vector<float>{0, 0, 0, 0}));
    s.tiles.erase({1, 1});  // a hole: a missing tile reads as the default
    geom::Rect expected;
    for (const auto& [x, y] : c.pixels) {
      raster::write_pixel(s, x, y, std::vector<float>{0.2f, 0.4f, 0.6f, 1});
      expected = geom::rect_union(expected, geom::Rect{x, y, x + 1, y + 1});
    }
    EXPECT_EQ(nonzero_bounds(s), expected) << c.what;
  }
}

TEST(NonzeroBounds, SharedTileScannedOnceAndRescannedAfterWriteOrOtherDefault) {
  raster::Surface a = raster::new_surface(test::rgba());
  raster::write_pixel(a, 5, 6, std::vector<float>{1, 1, 1, 1});
  raster::Surface b = a;  // shares the tile
  EXPECT_EQ(nonzero_bounds(a), (geom::Rect{5, 6, 6, 7}));
  EXPECT_EQ(nonzero_bounds(b), (geom::Rect{5, 6, 6, 7}));
  raster::write_pixel(b, 20, 30, std::vector<float>{1, 0, 0, 1});  // copy on write: a new tile id
  EXPECT_EQ(nonzero_bounds(b), (geom::Rect{5, 6, 21, 31}));
  EXPECT_EQ(nonzero_bounds(a), (geom::Rect{5, 6, 6, 7}));
  // The same tile against a white default pixel: everything but (5, 6) differs.
  raster::Surface white = a;
  white.default_pixel = {255, 255, 255, 255};
  EXPECT_EQ(nonzero_bounds(white), (geom::Rect{0, 0, 256, 256}));
}

TEST(SurfaceFingerprint, FollowsTileIdentityNotPixels) {
  raster::Surface a = raster::new_surface(test::rgba());
  raster::write_pixel(a, 1, 1, std::vector<float>{1, 1, 1, 1});
  raster::Surface b = a;
  EXPECT_EQ(surface_fingerprint(a), surface_fingerprint(b));
  raster::write_pixel(b, 1, 1, std::vector<float>{1, 1, 1, 1});  // same pixels, new tile
  EXPECT_NE(surface_fingerprint(a), surface_fingerprint(b));
  raster::Surface c = a;
  c.default_pixel = {0, 0, 0, 1};
  EXPECT_NE(surface_fingerprint(a), surface_fingerprint(c));
}

TEST(LayerCanBeSkipped, ByTileMapDefaultPixelAndEffectReach) {
  doc::Layer l = solid_layer({10, 10, 20, 20}, {1, 0, 0, 1});
  EXPECT_FALSE(layer_can_be_skipped(l, {0, 0, 256, 256}));
  EXPECT_FALSE(layer_can_be_skipped(l, {100, 100, 200, 200}));  // same tile, transparent pixels there
  EXPECT_TRUE(layer_can_be_skipped(l, {256, 0, 512, 256}));
  // An opaque default pixel is never skipped.
  doc::Layer opaque = doc::new_layer("o", raster::new_surface_with_default(test::rgba(), std::vector<float>{1, 1, 1, 1}));
  EXPECT_FALSE(layer_can_be_skipped(opaque, {1000, 1000, 1010, 1010}));
  EXPECT_FALSE(content_is_bounded(opaque));
  // A drop shadow reaching 40 pixels: content ending 30 pixels left of a tile still touches it.
  doc::Layer shadowed = solid_layer({0, 0, 226, 256}, {1, 0, 0, 1});
  doc::DropShadow ds;
  ds.distance = 20;
  ds.size = 18;
  shadowed.effects.items.push_back(ds);
  ASSERT_EQ(effects_extent(shadowed), 40);
  EXPECT_FALSE(layer_can_be_skipped(shadowed, {256, 0, 512, 256}));
  EXPECT_TRUE(layer_can_be_skipped(shadowed, {300, 0, 512, 256}));
  // Text without a rendering draws nothing; groups, fills and adjustments are never skipped here.
  EXPECT_TRUE(layer_can_be_skipped(doc::new_layer("t", doc::TextContent{}), {0, 0, 10, 10}));
  EXPECT_FALSE(layer_can_be_skipped(doc::new_layer("g", doc::GroupContent{}), {0, 0, 10, 10}));
}

TEST(LayerContentBounds, GroupUnboundedWhenOneVisibleChildIs) {
  doc::Layer g = doc::new_layer("g", doc::GroupContent{});
  g.group()->children.push_back(solid_layer({5, 5, 10, 10}, {1, 1, 1, 1}));
  EXPECT_EQ(layer_content_bounds(g, {0, 0, 100, 100}), (geom::Rect{5, 5, 10, 10}));
  doc::Layer opaque = doc::new_layer("o", raster::new_surface_with_default(test::rgba(), std::vector<float>{1, 1, 1, 1}));
  g.group()->children.push_back(opaque);
  EXPECT_EQ(layer_content_bounds(g, {0, 0, 100, 100}), std::nullopt);
  g.group()->children.back().visible = false;
  EXPECT_TRUE(layer_content_bounds(g, {0, 0, 100, 100}).has_value());
}

vector::Path box_path(double x0, double y0, double x1, double y1) {
  vector::Path p;
  vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) sp.knots.push_back({{x, y}, {x, y}, {x, y}, false});
  p.subpaths.push_back(sp);
  return p;
}

TEST(LayerVisibleBounds, MasksNarrowButNeverToNothing) {
  doc::Layer l = solid_layer({0, 0, 50, 50}, {1, 1, 1, 1});
  l.vector_mask = vector::VectorMask{box_path(10.2, 3, 20.7, 8)};
  EXPECT_EQ(layer_visible_bounds(l, {0, 0, 100, 100}), (geom::Rect{10, 3, 21, 8}));
  doc::Layer hidden = solid_layer({0, 0, 50, 50}, {1, 1, 1, 1});
  hidden.mask = doc::new_hide_all_mask();
  ASSERT_TRUE(raster::fill_region(hidden.mask->surface, {60, 60, 70, 70}, std::vector<float>{1.0f}));
  EXPECT_EQ(layer_visible_bounds(hidden, {0, 0, 100, 100}), (geom::Rect{60, 60, 70, 70}));
  EXPECT_EQ(layer_visible_bounds(hidden, {0, 0, 50, 50}), (geom::Rect{0, 0, 50, 50}));  // revealed area misses
}

TEST(FillLayerHidesBelow, OnlyOpaqueUnmaskedNormalFills) {
  const color::Color red{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
  doc::Layer f = doc::new_layer("fill", vector::Fill{vector::Fill::Solid{red}});
  EXPECT_TRUE(fill_layer_hides_below(f, raster::ColorMode::Rgb));
  doc::Layer masked = f;
  masked.mask = doc::new_white_mask();
  EXPECT_FALSE(fill_layer_hides_below(masked, raster::ColorMode::Rgb));
  doc::Layer thin = doc::new_layer("fill", vector::Fill{vector::Fill::Solid{{raster::ColorMode::Rgb, {1, 0, 0, 0}, 0.99f}}});
  EXPECT_FALSE(fill_layer_hides_below(thin, raster::ColorMode::Rgb));
  doc::Layer screen = f;
  screen.blend = color::BlendMode::Screen;
  EXPECT_FALSE(fill_layer_hides_below(screen, raster::ColorMode::Rgb));
}

TEST(EffectsExtent, ReachOfEnabledItemsClampedPlusTwo) {
  doc::Layer l = solid_layer({}, {});
  EXPECT_EQ(effects_extent(l), 2);
  doc::OuterGlow glow;
  glow.size = 10000;
  l.effects.items = {glow};
  EXPECT_EQ(effects_extent(l), 514);
  doc::StrokeFx stroke;
  stroke.size = 50;
  stroke.common.enabled = false;
  doc::Satin satin;
  satin.distance = 3;
  satin.size = 4;
  l.effects.items = {stroke, satin};
  EXPECT_EQ(effects_extent(l), 9);
  doc::DropShadow ds;
  ds.distance = 10;
  ds.size = 5.5f;
  l.effects.items = {ds};
  l.effects.enabled = false;  // the master switch is not looked at
  EXPECT_EQ(effects_extent(l), 18);
}

}  // namespace
}  // namespace qv::compose::bounds_test
