// The effect cache (key, memo, first-in first-out store, budget, purge, the bypass switch) and layers
// with effects in the compositor: undone content never shows through a stale entry, and a composite
// with effects is the same bits on any pool size and tiling.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "compose/composite.hpp"
#include "compose/effects.hpp"
#include "compose/fx_cache.hpp"
#include "compose/layer_list.hpp"
#include "fixture.hpp"
#include "raster/surface.hpp"

namespace qv::compose::effect_cache_test {
namespace {

using color::BlendMode;
using test::make_doc;
using test::pattern_layer;
using test::solid_layer;

color::Color rgb(float r, float g, float b) {
  return {raster::ColorMode::Rgb, {r, g, b, 0}, 1.0f};
}

doc::DropShadow shadow(float distance, float size) {
  doc::DropShadow d;
  d.color = rgb(0, 0, 0);
  d.angle = 45;
  d.distance = distance;
  d.size = size;
  return d;
}

doc::Layer shadowed(const geom::Rect& r, std::vector<float> color = {1, 0, 0, 1}) {
  doc::Layer l = solid_layer(r, std::move(color));
  l.effects.items = {shadow(3, 4)};
  return l;
}

uint64_t fingerprint(const doc::Layer& l) {
  base::SipHasher13 h(0, 0);
  layer_fingerprint(l, h);
  return h.finish();
}

bool same_maps(const FxMaps& a, const FxMaps& b) {
  if (a.rect != b.rect || a.shape.values != b.shape.values || a.maps.size() != b.maps.size()) return false;
  for (size_t k = 0; k < a.maps.size(); ++k) {
    if (a.maps[k].size() != b.maps[k].size()) return false;
    for (size_t m = 0; m < a.maps[k].size(); ++m)
      if (a.maps[k][m].values != b.maps[k][m].values) return false;
  }
  return true;
}

// Keeps every test's view of the process-wide store its own: empty at the start, the default budget
// back at the end.
class EffectCache : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUORVANE_FX_NOCACHE");
    purge_effect_cache();
  }
  void TearDown() override {
    fx_cache_budget = kDefaultFxCacheBudget;
    unsetenv("QUORVANE_FX_NOCACHE");
    purge_effect_cache();
  }
  doc::Document d = make_doc(64, 64);
  CompositeContext ctx() const { return new_composite_context(d, nullptr); }
};

TEST_F(EffectCache, RegionDependsOnLayerAndCanvasOnly) {
  const geom::Rect canvas{0, 0, 64, 64};
  // Reach 3 + 4 → margin 9.
  EXPECT_EQ(effect_region(shadowed({10, 10, 20, 20}), canvas), (geom::Rect{1, 1, 29, 29}));
  EXPECT_EQ(effect_region(shadowed({0, 0, 5, 64}), canvas), (geom::Rect{-9, -9, 14, 73}));
  EXPECT_EQ(effect_region(shadowed({200, 200, 210, 210}), canvas), (geom::Rect{}));
  doc::Layer big = shadowed({10, 10, 20, 20});
  std::get<doc::DropShadow>(big.effects.items[0]).size = 1e9f;  // the margin stops at 512 + 2
  EXPECT_EQ(effect_region(big, canvas), (geom::Rect{-504, -504, 534, 534}));
}

TEST_F(EffectCache, KeyIgnoresNameBlendAndClippingButNotPixelsMasksOrEffects) {
  const doc::Layer l = shadowed({10, 10, 20, 20});
  const uint64_t k = fingerprint(l);
  doc::Layer same = l;
  same.name = "renamed";
  same.blend = BlendMode::Screen;
  same.clipped = true;
  EXPECT_EQ(fingerprint(same), k);
  EXPECT_EQ(fingerprint(doc::Layer(l)), k);  // a copy shares its tiles

  std::vector<doc::Layer> changed(6, l);
  raster::write_pixel(std::get<raster::Surface>(changed[0].content), 40, 40, std::vector<float>{0, 0, 0, 0});
  changed[1].opacity = 0.5f;
  std::get<doc::DropShadow>(changed[2].effects.items[0]).spread = 0.1f;
  changed[3].mask = doc::new_white_mask();
  changed[4].visible = false;
  changed[5].effects.reference = std::array<double, 2>{1, 2};
  for (size_t i = 0; i < changed.size(); ++i) EXPECT_NE(fingerprint(changed[i]), k) << i;
  doc::Layer masked = changed[3];
  const uint64_t km = fingerprint(masked);
  raster::write_pixel(masked.mask->surface, 12, 12, std::vector<float>{0.5f});
  EXPECT_NE(fingerprint(masked), km);

  // A group's pixels depend on how its children are drawn into it.
  doc::Layer group = doc::new_layer("g", doc::GroupContent{});
  group.group()->children = {solid_layer({0, 0, 30, 30}, {0, 0, 1, 1}),
                             solid_layer({5, 5, 25, 25}, {1, 0, 0, 0.5f})};
  const uint64_t kg = fingerprint(group);
  std::vector<doc::Layer> groups(3, group);
  groups[0].group()->children[1].clipped = true;
  groups[1].group()->children[1].blend = BlendMode::Dissolve;
  groups[2].group()->children[1].blend_if.ranges.resize(1);
  groups[2].group()->children[1].blend_if.ranges[0].underlying.black = {10, 20};
  for (size_t i = 0; i < groups.size(); ++i) EXPECT_NE(fingerprint(groups[i]), kg) << i;
}

TEST_F(EffectCache, MemoThenStoreThenRender) {
  const doc::Layer l = shadowed({10, 10, 20, 20});
  const CompositeContext c1 = ctx();
  const auto a = layer_fx_maps(l, c1);
  EXPECT_EQ(layer_fx_maps(l, c1), a);
  EXPECT_EQ(c1.fx_memo->maps.size(), 1u);
  EXPECT_EQ(layer_fx_maps(l, ctx()), a);  // another context finds the stored entry
  EXPECT_EQ(effect_cache_entries(), 1u);
  EXPECT_EQ(effect_cache_total(), fx_maps_cost(*a));
  EXPECT_TRUE(same_maps(*a, *render_fx_maps(l, c1)));
  // A different global light is a different key.
  CompositeContext lit = ctx();
  lit.light.angle = 30;
  EXPECT_NE(layer_fx_maps(l, lit), a);
  EXPECT_EQ(effect_cache_entries(), 2u);
}

TEST_F(EffectCache, CostCountsEveryMapOfTheRegion) {
  doc::Layer l = shadowed({10, 10, 20, 20});
  doc::Bevel bevel;
  bevel.size = 2;
  doc::StrokeFx stroke;
  stroke.size = 2;
  l.effects.items.push_back(bevel);
  l.effects.items.push_back(stroke);
  l.effects.items.push_back(doc::ColorOverlay{});
  const auto m = layer_fx_maps(l, ctx());
  const uint64_t P = static_cast<uint64_t>(m->rect.area());
  ASSERT_EQ(m->rect, (geom::Rect{1, 1, 29, 29}));
  // Shape, shadow, highlight and shadow of the bevel, inner and outer distances.
  EXPECT_EQ(fx_maps_cost(*m), 4 * P * 6);
  // An empty region is cached too, at no cost.
  const auto far = layer_fx_maps(shadowed({300, 300, 310, 310}), ctx());
  EXPECT_EQ(far->rect, (geom::Rect{}));
  EXPECT_TRUE(far->shape.values.empty());
  EXPECT_EQ(effect_cache_entries(), 2u);
  EXPECT_EQ(effect_cache_total(), 4 * P * 6);
}

TEST_F(EffectCache, BypassSwitchEvenWhenEmpty) {
  setenv("QUORVANE_FX_NOCACHE", "", 1);
  const doc::Layer l = shadowed({10, 10, 20, 20});
  const CompositeContext c = ctx();
  const auto a = layer_fx_maps(l, c);
  const auto b = layer_fx_maps(l, c);
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_maps(*a, *b));
  EXPECT_TRUE(c.fx_memo->maps.empty());
  EXPECT_EQ(effect_cache_entries(), 0u);
  unsetenv("QUORVANE_FX_NOCACHE");  // looked up on every call
  EXPECT_EQ(layer_fx_maps(l, c), layer_fx_maps(l, c));
  EXPECT_EQ(effect_cache_entries(), 1u);
}

TEST_F(EffectCache, FirstInFirstOutWithinTheBudget) {
  const doc::Layer A = shadowed({10, 10, 20, 20}), B = shadowed({10, 10, 20, 20}),
                   C = shadowed({10, 10, 20, 20});
  const auto a = layer_fx_maps(A, ctx());
  const auto b = layer_fx_maps(B, ctx());
  const uint64_t cost = fx_maps_cost(*a);
  ASSERT_EQ(effect_cache_total(), 2 * cost);
  fx_cache_budget = 2 * cost;
  // A hit on A does not refresh it: C's arrival evicts A, the oldest inserted, not B.
  EXPECT_EQ(layer_fx_maps(A, ctx()), a);
  const auto c = layer_fx_maps(C, ctx());
  EXPECT_EQ(effect_cache_entries(), 2u);
  EXPECT_EQ(effect_cache_total(), 2 * cost);
  EXPECT_EQ(layer_fx_maps(B, ctx()), b);
  const auto a2 = layer_fx_maps(A, ctx());  // rendered again, evicting B
  EXPECT_NE(a2, a);
  EXPECT_TRUE(same_maps(*a, *a2));  // the evicted handle is still whole
  EXPECT_EQ(layer_fx_maps(C, ctx()), c);

  // The call's own key is never evicted by its own pass, even from the front of the queue: with
  // room for one entry, a hit on the oldest entry (C) keeps C and evicts A.
  fx_cache_budget = cost;
  EXPECT_EQ(layer_fx_maps(C, ctx()), c);
  EXPECT_EQ(effect_cache_entries(), 1u);
  EXPECT_EQ(effect_cache_total(), cost);
  EXPECT_EQ(layer_fx_maps(C, ctx()), c);

  // A budget below one entry keeps just the entry of the call, over the budget.
  fx_cache_budget = 1;
  const auto b2 = layer_fx_maps(B, ctx());
  EXPECT_EQ(effect_cache_entries(), 1u);
  EXPECT_EQ(effect_cache_total(), cost);
  EXPECT_EQ(layer_fx_maps(B, ctx()), b2);
}

TEST_F(EffectCache, AnEntryEvictedWhileItRendersIsNeverCharged) {
  // A group's maps are built from the group's pixels, and those composite its child's effects: the
  // child's entry is stored while the group's entry is still rendering. With room for one entry, the
  // child's arrival evicts the group's unfinished entry. The group's render must then charge nothing,
  // and the eviction must subtract nothing for it: the total stays the sum of what the store holds.
  doc::Layer group = doc::new_layer("group", doc::GroupContent{});
  group.group()->children.push_back(shadowed({20, 20, 40, 40}));
  group.effects.items = {shadow(2, 3)};
  fx_cache_budget = 1;
  const auto maps = layer_fx_maps(group, ctx());
  ASSERT_NE(maps, nullptr);
  const auto child = layer_fx_maps(group.group()->children[0], ctx());
  EXPECT_EQ(effect_cache_entries(), 1u) << "only the child's entry is left";
  EXPECT_EQ(effect_cache_total(), fx_maps_cost(*child));
  // What is charged is what is held: a purge gives back exactly the child's cost, and a store that
  // starts again from empty counts from zero.
  EXPECT_EQ(purge_effect_cache(), fx_maps_cost(*child));
  fx_cache_budget = kDefaultFxCacheBudget;
  const auto again = layer_fx_maps(group, ctx());
  EXPECT_TRUE(same_maps(*maps, *again));
  EXPECT_EQ(effect_cache_entries(), 2u);
  EXPECT_EQ(effect_cache_total(), fx_maps_cost(*again) + fx_maps_cost(*child));
}

TEST_F(EffectCache, ConcurrentRendersAndEvictionsKeepTheTotalExact) {
  // Renders run outside the store's lock, so under contention an entry whose render has just ended is
  // often evicted by another thread before its own thread gets the lock to charge it. Whatever the
  // interleaving, the total must stay exactly what the held entries were charged: here every layer
  // costs the same, so it is the entry count times that cost.
  std::vector<doc::Layer> layers;
  for (int k = 0; k < 24; ++k) layers.push_back(shadowed({10, 10, 20, 20}));
  const uint64_t cost = fx_maps_cost(*render_fx_maps(layers[0], ctx()));
  fx_cache_budget = 3 * cost;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        const auto maps = layer_fx_maps(layers[size_t(t * 7 + i) % layers.size()], ctx());
        if (maps == nullptr) std::abort();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(effect_cache_entries(), 3u);
  EXPECT_EQ(effect_cache_total(), effect_cache_entries() * cost);
}

TEST_F(EffectCache, BudgetFromPreferencesAndPurge) {
  EXPECT_EQ(fx_cache_budget_for_mb(0), 1048576u);
  EXPECT_EQ(fx_cache_budget_for_mb(1), 1048576u);
  EXPECT_EQ(fx_cache_budget_for_mb(-5), 1048576u);
  EXPECT_EQ(fx_cache_budget_for_mb(2), 2097152u);
  EXPECT_EQ(fx_cache_budget_for_mb(768), kDefaultFxCacheBudget);

  const doc::Layer l = shadowed({10, 10, 20, 20});
  const auto a = layer_fx_maps(l, ctx());
  const uint64_t cost = fx_maps_cost(*a);
  EXPECT_EQ(purge_effect_cache(), cost);
  EXPECT_EQ(effect_cache_total(), 0u);
  EXPECT_EQ(effect_cache_entries(), 0u);
  const auto b = layer_fx_maps(l, ctx());
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_maps(*a, *b));  // the handle from before the purge is still usable
  EXPECT_EQ(purge_effect_cache(), cost);
}

// Undo brings back a layer whose tiles were freed after an edit; an edit after that makes tiles that
// may land at the same addresses as the undone ones. The maps must always be those of the layer as
// it is, never those of the undone state.
// Large layers are read for their maps in bands; the shape must be the one read whole, masks
// (a feathered pixel mask, a vector mask with density) included.
TEST_F(EffectCache, ShapeReadInBandsEqualsTheWholeRegion) {
  d = make_doc(400, 300);
  doc::Layer l = pattern_layer({10, 5, 390, 290}, 9);
  l.mask = doc::new_white_mask();
  ASSERT_TRUE(raster::fill_region(l.mask->surface, {100, 0, 200, 300}, std::vector<float>{0.3f}));
  l.mask->feather = 6.5f;
  vector::VectorMask vm;
  vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{20.5, 10.0}, {380.0, 40.25}, {300.0, 280.0}, {40.0, 250.5}}) {
    const geom::Point pt{x, y};
    sp.knots.push_back({pt, pt, pt, false});
  }
  vm.path.subpaths.push_back(sp);
  vm.density = 0.8f;
  l.vector_mask = vm;
  l.effects.items = {shadow(3, 4)};
  const CompositeContext c = ctx();
  const geom::Rect region = effect_region(l, c.canvas);
  ASSERT_GT(region.area(), 65536);
  const auto maps = render_fx_maps(l, c);
  const std::vector<float> whole = layer_shape(l, region, c);
  ASSERT_EQ(maps->shape.values.size(), whole.size());
  EXPECT_EQ(std::memcmp(maps->shape.values.data(), whole.data(), whole.size() * sizeof(float)), 0);
}

TEST_F(EffectCache, UndoThenPaintNeverShowsTheUndoneEffect) {
  const doc::Layer original = shadowed({20, 20, 40, 40});
  const CompositeContext keep = ctx();  // a canvas view holding on to its context
  const auto base = layer_fx_maps(original, keep);
  for (int round = 0; round < 6; ++round) {
    std::optional<doc::Layer> edited = original;
    ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(edited->content),
                                    {2 + round, 2, 12 + round, 12}, std::vector<float>{0, 1, 0, 1}));
    const auto undone = layer_fx_maps(*edited, ctx());
    edited.reset();  // undo: the edited tiles go
    EXPECT_EQ(layer_fx_maps(original, ctx()), base);
    doc::Layer repainted = original;
    ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(repainted.content), {44, 44 - round, 60, 60},
                                    std::vector<float>{0, 0, 1, 1}));
    for (const CompositeContext& c : {keep, ctx()}) {
      const auto now = layer_fx_maps(repainted, c);
      EXPECT_TRUE(same_maps(*now, *render_fx_maps(repainted, c))) << "round " << round;
      EXPECT_FALSE(same_maps(*now, *undone)) << "round " << round;
    }
  }
}

// ---------------------------------------------------------------- layers with effects in the compositor

doc::Document styled_document() {
  doc::Document d = make_doc(600, 420);
  d.layers.push_back(pattern_layer({0, 0, 600, 420}, 3));
  doc::Layer l = pattern_layer({60, 50, 420, 330}, 7);
  doc::DropShadow ds = shadow(12, 25);
  ds.use_global_light = true;
  doc::OuterGlow glow;
  glow.size = 9;
  glow.paint = vector::FxPaint::Color{rgb(1, 1, 0)};
  glow.common.blend = BlendMode::Screen;
  doc::Bevel bevel;
  bevel.style = doc::BevelStyle::Emboss;
  bevel.size = 6;
  bevel.angle = 60;
  bevel.altitude = 40;
  bevel.highlight_color = rgb(1, 1, 1);
  bevel.shadow_color = rgb(0, 0, 0);
  bevel.shadow.blend = BlendMode::Multiply;
  doc::StrokeFx stroke;
  stroke.size = 5;
  stroke.position = doc::StrokePosition::Center;
  stroke.paint = vector::FxPaint::Color{rgb(0, 0.5f, 1)};
  doc::InnerGlow inner;
  inner.technique = doc::GlowTechnique::Precise;
  inner.size = 14;
  inner.paint = vector::FxPaint::Color{rgb(1, 0, 1)};
  doc::Satin satin;
  satin.size = 8;
  satin.distance = 6;
  satin.color = rgb(0.2f, 0.3f, 0.9f);
  satin.common.opacity = 0.6f;
  l.effects.items = {ds, glow, bevel, stroke, inner, satin};
  l.opacity = 0.8f;
  l.fill_opacity = 0.7f;
  d.layers.push_back(l);
  // A clipped layer with a colour overlay of its own, and a group with a shadow.
  doc::Layer clipped = solid_layer({200, 0, 600, 420}, {0, 1, 0, 0.6f});
  clipped.clipped = true;
  doc::ColorOverlay co;
  co.color = rgb(1, 0.5f, 0);
  co.common.opacity = 0.5f;
  clipped.effects.items = {co};
  d.layers.push_back(clipped);
  doc::Layer group = doc::new_layer("group", doc::GroupContent{});
  group.blend = BlendMode::PassThrough;
  group.group()->children.push_back(solid_layer({380, 240, 560, 400}, {0.9f, 0.9f, 0.2f, 1}));
  group.effects.items = {shadow(20, 30)};
  d.layers.push_back(group);
  return d;
}

TEST(EffectLayers, SameBitsOnAnyPoolSizeTilingAndCacheState) {
  const doc::Document d = styled_document();
  const geom::Rect all{0, 0, 600, 420};
  purge_effect_cache();
  tbb::task_arena one(1);
  const RgbaBuffer ref = one.execute([&] { return composite_region(d, all, 256); });
  for (int threads : {2, 16}) {
    for (int32_t edge : {256, 61}) {
      purge_effect_cache();
      tbb::task_arena arena(threads);
      const RgbaBuffer got = arena.execute([&] { return composite_region(d, all, edge); });
      ASSERT_EQ(got.pixels.size(), ref.pixels.size());
      EXPECT_EQ(std::memcmp(got.pixels.data(), ref.pixels.data(), ref.pixels.size() * sizeof(float)), 0)
          << threads << " threads, tile edge " << edge;
    }
  }
  // Served from the store, and with the cache bypassed, the pixels are the same again.
  const RgbaBuffer cached = composite_region(d, all, 128);
  EXPECT_EQ(std::memcmp(cached.pixels.data(), ref.pixels.data(), ref.pixels.size() * sizeof(float)), 0);
  setenv("QUORVANE_FX_NOCACHE", "1", 1);
  const RgbaBuffer bypass = composite_region(d, {300, 200, 600, 420}, 256);
  unsetenv("QUORVANE_FX_NOCACHE");
  for (int32_t y = 200; y < 420; y += 7)
    for (int32_t x = 300; x < 600; x += 5)
      EXPECT_EQ(std::memcmp(bypass.px(static_cast<size_t>((y - 200) * 300 + x - 300)),
                            ref.px(static_cast<size_t>(y * 600 + x)), 16),
                0)
          << x << "," << y;
  purge_effect_cache();
}

TEST(EffectLayers, EffectsDrawAroundTheLayerAndClippedEffectsKeepTheBaseAlpha) {
  doc::Document d = make_doc(100, 100);
  doc::Layer l = solid_layer({30, 30, 60, 60}, {1, 0, 0, 0.5f});  // stored as 128/255
  doc::DropShadow ds = shadow(0, 0);
  ds.distance = 10;
  ds.angle = 0;  // ten pixels to the left
  l.effects.items = {ds};
  d.layers.push_back(l);
  doc::Layer clip = solid_layer({0, 0, 100, 100}, {0, 0, 1, 1});
  clip.clipped = true;
  doc::ColorOverlay co;
  co.color = rgb(0, 1, 0);
  clip.effects.items = {co};
  d.layers.push_back(clip);
  const RgbaBuffer r = composite_region(d, {0, 0, 100, 100});
  auto px = [&](int x, int y) {
    const float* p = r.px(static_cast<size_t>(y * 100 + x));
    return std::array<float, 4>{p[0], p[1], p[2], p[3]};
  };
  // Left of the layer: the shadow alone, its matte from the half-transparent layer.
  EXPECT_NEAR(px(22, 45)[3], 128.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(px(22, 45)[0], 0.0f, 1e-6f);
  // Over the layer the clipped layer's overlay paints green into the base's own alpha, nowhere else.
  const auto on = px(50, 45);
  EXPECT_NEAR(on[1], 1.0f, 1e-6f);
  EXPECT_NEAR(on[3], 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(px(70, 45), (std::array<float, 4>{0, 0, 0, 0}));
  // Switching the style off draws the plain layer.
  d.layers[0].effects.enabled = false;
  const RgbaBuffer off = composite_region(d, {0, 0, 100, 100});
  EXPECT_EQ(off.px(22 + 45 * 100)[3], 0.0f);
}

}  // namespace
}  // namespace qv::compose::effect_cache_test
