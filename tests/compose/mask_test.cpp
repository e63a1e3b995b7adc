// Feathered masks, their cache, and the per-pixel coverage the layer walk reads.
#include "compose/mask.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "compose/coverage.hpp"
#include "compose/layer_list.hpp"
#include "fixture.hpp"

namespace qv::compose::mask_test {
namespace {

// A closed rectangle. Each knot gives the same point three times, so the sides stay straight;
// inverted makes the path cover everything outside it.
vector::Path rect_path(double x0, double y0, double x1, double y1, bool inverted = false) {
  vector::Path p;
  vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) sp.knots.push_back({{x, y}, {x, y}, {x, y}, false});
  p.subpaths.push_back(sp);
  p.inverted = inverted;
  return p;
}

// The value starts at -1, which no coverage can be, so a read that wrote nothing does not pass for
// a real 0 or 1.
float at(const raster::Surface& s, int32_t x, int32_t y) {
  float v = -1;
  raster::sample_pixel(s, x, y, std::span<float>(&v, 1));
  return v;
}

TEST(FeatherPlane, RadiusFromSigma) {
  struct Case {
    float sigma;
    bool changes;
  };
  // The smallest effective sigma lies between 0.8 and 0.87: below it the radius comes to 0 and the
  // plane must stay bit for bit the same, as it must for zero and negative sigmas.
  for (const Case c : {Case{0.8f, false}, Case{0.87f, true}, Case{0.0f, false}, Case{-1.0f, false}}) {
    std::vector<float> plane(9 * 9, 0.0f);
    plane[4 * 9 + 4] = 1.0f;
    const std::vector<float> before = plane;
    feather_plane(plane, 9, 9, c.sigma);
    EXPECT_EQ(plane != before, c.changes) << c.sigma;
  }
  // Radius 1 spreads a point over 7 x 7 pixels (three passes each way) and keeps the total.
  std::vector<float> plane(15 * 15, 0.0f);
  plane[7 * 15 + 7] = 1.0f;
  feather_plane(plane, 15, 15, 0.87f);
  // Three passes of radius 1 reach 3 pixels, from 7 down to 4. The corner (4, 4) gets (1/27)² =
  // 1/729 of the point, while row 3 is out of reach. The spread stays clear of the plane's edge,
  // where repeated edge values would alter the total.
  EXPECT_GT(plane[4 * 15 + 4], 0.0f);
  EXPECT_EQ(plane[3 * 15 + 7], 0.0f);
  float sum = 0;
  for (float v : plane) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(RasterizeLayerMask, NoneWithoutEnabledVectorMaskOrFeatheredPixelMask) {
  doc::Layer l = test::solid_layer({}, {});
  EXPECT_EQ(rasterize_layer_mask(l, {0, 0, 10, 10}), std::nullopt);
  l.mask = doc::new_white_mask();
  EXPECT_EQ(rasterize_layer_mask(l, {0, 0, 10, 10}), std::nullopt);  // feather 0
  l.mask->feather = std::nanf("");
  // A NaN feather counts as no feather instead of reaching the blur.
  EXPECT_EQ(rasterize_layer_mask(l, {0, 0, 10, 10}), std::nullopt);
  l.vector_mask = vector::VectorMask{rect_path(2, 2, 6, 6)};
  // The vector mask is present but switched off, so it must not cause a raster by itself.
  l.vector_mask->enabled = false;
  EXPECT_EQ(rasterize_layer_mask(l, {0, 0, 10, 10}), std::nullopt);
}

TEST(RasterizeLayerMask, OutsideValueFollowsPathDensityAndHideAllMask) {
  doc::Layer l = test::solid_layer({}, {});
  l.vector_mask = vector::VectorMask{rect_path(20, 20, 40, 40)};
  auto m = rasterize_layer_mask(l, {0, 0, 100, 100});
  ASSERT_TRUE(m);
  // The surface's default value stands for all pixels without stored tiles, so it has to equal the
  // mask's value far from the path.
  EXPECT_EQ(raster::default_pixel_values(*m)[0], 0.0f);
  EXPECT_FLOAT_EQ(at(*m, 30, 30), 1.0f);  // unblurred inside
  l.vector_mask->density = 0.5f;
  // Density pulls hidden areas towards visible: 1 - 0.5 * (1 - 0) = 0.5.
  EXPECT_FLOAT_EQ(raster::default_pixel_values(*rasterize_layer_mask(l, {0, 0, 100, 100}))[0], 0.5f);
  l.vector_mask = vector::VectorMask{rect_path(20, 20, 40, 40, true)};
  EXPECT_FLOAT_EQ(raster::default_pixel_values(*rasterize_layer_mask(l, {0, 0, 100, 100}))[0], 1.0f);

  doc::Layer p = test::solid_layer({}, {});
  p.mask = doc::new_hide_all_mask();
  p.mask->density = 0.5f;
  // A pixel mask is rasterized only when feathered, so without this line the result would be
  // nullopt and the dereference below invalid.
  p.mask->feather = 3.0f;
  EXPECT_FLOAT_EQ(raster::default_pixel_values(*rasterize_layer_mask(p, {0, 0, 100, 100}))[0], 0.5f);
}

TEST(RasterizeLayerMask, BlurStaysInsideGrownRegionAndCacheFollowsTiles) {
  doc::Layer l = test::solid_layer({}, {});
  l.mask = doc::new_hide_all_mask();
  ASSERT_TRUE(raster::fill_region(l.mask->surface, {50, 50, 60, 60}, std::vector<float>{1.0f}));
  l.mask->feather = 4.0f;
  const geom::Rect canvas{0, 0, 200, 200};
  // The cache outlives single tests, so only the change in its miss counter is meaningful, not the
  // absolute count.
  const uint64_t misses = mask_cache_misses();
  const auto a = rasterize_layer_mask(l, canvas);
  ASSERT_TRUE(a);
  // Column 47 is three pixels left of the white square, which starts at 50.
  EXPECT_GT(at(*a, 47, 55), 0.0f);  // blurred outward
  EXPECT_LT(at(*a, 55, 55), 1.0f);
  // Growth by 14 pixels reaches column 36, so column 30 reads the default value.
  EXPECT_EQ(at(*a, 30, 55), 0.0f);  // beyond 3 * 4 + 2 pixels of growth: the outside value
  const auto b = rasterize_layer_mask(l, canvas);
  EXPECT_EQ(mask_cache_misses(), misses + 1);  // second request served from the cache
  EXPECT_EQ(*a, *b);
  // The cache goes by the identity of the tiles, not their contents: rewriting a pixel with the
  // value it already has still costs a miss.
  raster::write_pixel(l.mask->surface, 51, 51, std::vector<float>{1.0f});  // same value, new tile
  (void)rasterize_layer_mask(l, canvas);
  EXPECT_EQ(mask_cache_misses(), misses + 2);
  // Density is baked into the raster, so it has to be part of what identifies an entry.
  l.mask->density = 0.9f;
  (void)rasterize_layer_mask(l, canvas);
  EXPECT_EQ(mask_cache_misses(), misses + 3);
  EXPECT_LE(mask_cache_size(), kMaskCacheEntries);
}

TEST(RasterizeLayerMask, EvictsLeastRecentlyUsedBeyondCapacity) {
  doc::Layer l = test::solid_layer({}, {});
  l.vector_mask = vector::VectorMask{rect_path(1, 1, 3, 3)};
  // Each request has a different width and therefore takes its own entry; the last five push out
  // the oldest ones.
  for (int i = 0; i < int(kMaskCacheEntries) + 5; ++i) (void)rasterize_layer_mask(l, {0, 0, 10 + i, 10});
  EXPECT_EQ(mask_cache_size(), kMaskCacheEntries);
  // The request that follows repeats the one made at i = 0, so it has to be rendered again.
  const uint64_t misses = mask_cache_misses();
  (void)rasterize_layer_mask(l, {0, 0, 10, 10});  // the oldest request has been evicted
  EXPECT_EQ(mask_cache_misses(), misses + 1);
}

TEST(LayerCoverage, CombinesMasksAndSkipsDisabledOnes) {
  const doc::Document d = test::make_doc(20, 20);
  const CompositeContext ctx = new_composite_context(d, nullptr);
  doc::Layer l = test::solid_layer({0, 0, 20, 20}, {1, 1, 1, 1});
  EXPECT_EQ(layer_coverage(l, {0, 0, 4, 4}, ctx), std::nullopt);
  l.mask = doc::new_hide_all_mask();
  l.mask->enabled = false;
  EXPECT_EQ(layer_coverage(l, {0, 0, 4, 4}, ctx), std::nullopt);  // disabled and alone: no coverage
  l.mask->enabled = true;
  l.mask->density = 0.25f;
  // Hide-all gives 0, and density 0.25 lifts it to 1 - 0.25 * (1 - 0) = 0.75.
  EXPECT_FLOAT_EQ((*layer_coverage(l, {0, 0, 4, 4}, ctx))[0], 0.75f);
  // An enabled vector mask without knots reveals everything; inverted, nothing.
  doc::Layer v = test::solid_layer({}, {});
  v.vector_mask = vector::VectorMask{};
  EXPECT_FLOAT_EQ((*layer_coverage(v, {0, 0, 2, 2}, ctx))[0], 1.0f);
  v.vector_mask->path.inverted = true;
  doc::Layer v2 = v;  // a different mask object: its own cache cell
  EXPECT_FLOAT_EQ((*layer_coverage(v2, {0, 0, 2, 2}, ctx))[0], 0.0f);
  // Product of pixel and vector coverage.
  l.vector_mask = vector::VectorMask{rect_path(0, 0, 2, 4)};
  // The path covers columns 0 and 1 only, so pixel 0 gives 0.75 * 1 and pixel 3 gives 0.75 * 0.
  const auto c = *layer_coverage(l, {0, 0, 4, 1}, ctx);
  EXPECT_FLOAT_EQ(c[0], 0.75f);
  EXPECT_FLOAT_EQ(c[3], 0.0f);
}

TEST(LayerCoverage, FeatheredMaskReadsTheCanvasRasterWhateverTheTile) {
  const doc::Document d = test::make_doc(64, 64);
  const CompositeContext ctx = new_composite_context(d, nullptr);
  doc::Layer l = test::solid_layer({0, 0, 64, 64}, {1, 1, 1, 1});
  l.vector_mask = vector::VectorMask{rect_path(10, 10, 40, 40)};
  l.vector_mask->feather = 5000.0f;  // counts as 1000: feathered
  ASSERT_TRUE(layer_mask_feathered(l));
  l.vector_mask->feather = 2.0f;
  const auto whole = *layer_coverage(l, {0, 0, 64, 64}, ctx);
  // This 4 x 4 tile straddles the path's corner at (10, 10), inside the blurred zone. Feathering
  // each tile by itself would lack the neighbouring pixels and leave seams, so the values must
  // equal those of the full canvas exactly.
  const auto part = *layer_coverage(l, {8, 8, 12, 12}, ctx);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(part[y * 4 + x], whole[(y + 8) * 64 + x + 8]);
}

TEST(RenderLayerContent, SolidFillLayerAndLayerWithoutRendering) {
  const doc::Document d = test::make_doc(8, 8);
  const CompositeContext ctx = new_composite_context(d, nullptr);
  const doc::Layer f =
      doc::new_layer("fill", vector::Fill{vector::Fill::Solid{{raster::ColorMode::Rgb, {1, 0, 0, 0}, 0.5f}}});
  const auto b = render_layer_content(f, {0, 0, 2, 2}, ctx);
  ASSERT_TRUE(b);
  // The paint as an 8-bit layer holds it: half opacity is stored as 128.
  EXPECT_EQ(std::vector<float>(b->px(3), b->px(3) + 4), (std::vector<float>{1, 0, 0, 128.0f / 255.0f}));
  // A text layer without a rendering still yields a buffer, fully transparent, whereas the
  // adjustment layer below has no content of its own and yields nullopt.
  const auto t = render_layer_content(doc::new_layer("t", doc::TextContent{}), {0, 0, 2, 2}, ctx);
  ASSERT_TRUE(t);
  for (float v : t->pixels) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(render_layer_content(doc::new_layer("a", doc::Adjustment{doc::Invert{}}), {0, 0, 2, 2}, ctx), std::nullopt);
}

}  // namespace
}  // namespace qv::compose::mask_test
