// The effect maps of a layer (which effects get maps, bevel placement, stroke distance maps and boxes,
// the outline of shape layers, cropping) and the paint that colours effect mattes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compose/effects.hpp"
#include "compose/fx_maps.hpp"
#include "compose/fx_paint.hpp"
#include "compose/pattern.hpp"
#include "effect_test_patterns.hpp"
#include "raster/surface.hpp"
#include "vector/live_shape.hpp"

namespace qv::compose::effect_maps_test {
namespace {

using color::BlendMode;

color::Color rgb(float r, float g, float b, float a = 1.0f) {
  return {raster::ColorMode::Rgb, {r, g, b, 0}, a};
}

doc::Layer layer_with(std::vector<doc::Effect> items) {
  doc::Layer l =
      doc::new_layer("fx", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  l.effects.items = std::move(items);
  return l;
}

// An opaque square `sq` (relative to rect) in a shape map over `rect`.
Map square_shape(const geom::Rect& rect, const geom::Rect& sq) {
  Map m(static_cast<size_t>(rect.width()), static_cast<size_t>(rect.height()));
  for (int32_t y = sq.y0; y < sq.y1; ++y)
    for (int32_t x = sq.x0; x < sq.x1; ++x) m[static_cast<size_t>(y * rect.width() + x)] = 1.0f;
  return m;
}

FxMaps build(const doc::Layer& l, const geom::Rect& rect, const geom::Rect& sq) {
  return build_maps(l, square_shape(rect, sq), rect, 120, 30, {0, 0}, nullptr);
}

doc::StrokeFx gradient_stroke(doc::StrokePosition pos, float size) {
  doc::StrokeFx s;
  s.position = pos;
  s.size = size;
  vector::Gradient g;
  g.stops = {{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}};
  s.paint = g;
  return s;
}

TEST(EffectMaps, EntriesFollowTheEnabledEffects) {
  const geom::Rect rect{0, 0, 24, 24};
  doc::ColorOverlay co;
  const FxMaps only = build(layer_with({co}), rect, {6, 6, 18, 18});
  ASSERT_EQ(only.maps.size(), 1u);
  EXPECT_TRUE(only.maps[0].empty());
  EXPECT_EQ(only.bevel_placement, (std::vector<uint8_t>{0}));
  EXPECT_TRUE(only.stroke_boxes.empty());
  EXPECT_FALSE(only.inner_distance || only.outer_distance || only.shape_outer_distance);
  EXPECT_EQ(only.rect, rect);

  // A disabled bevel between two enabled effects takes no entry; an enabled one takes two maps.
  doc::Bevel off;
  off.enabled = false;
  doc::Bevel emboss;
  emboss.style = doc::BevelStyle::Emboss;
  emboss.size = 3;
  const FxMaps fx = build(layer_with({doc::DropShadow{}, off, doc::InnerGlow{}, emboss, doc::Satin{}}), rect,
                          {6, 6, 18, 18});
  ASSERT_EQ(fx.maps.size(), 4u);
  EXPECT_EQ(fx.maps[0].size(), 1u);
  EXPECT_EQ(fx.maps[1].size(), 1u);
  EXPECT_EQ(fx.maps[2].size(), 2u);
  EXPECT_EQ(fx.maps[3].size(), 1u);
  EXPECT_EQ(fx.bevel_placement, (std::vector<uint8_t>{0, 0, 2, 0}));
  for (const auto& entry : fx.maps)
    for (const Map& m : entry) EXPECT_EQ(m.size(), 24u * 24u);
  // The outer-bevel byte is 1.
  doc::Bevel outer;
  outer.style = doc::BevelStyle::OuterBevel;
  EXPECT_EQ(build(layer_with({outer}), rect, {6, 6, 18, 18}).bevel_placement, (std::vector<uint8_t>{1}));
}

TEST(EffectMaps, EnabledEffectsNeedTheSwitchAndOneEnabledItem) {
  doc::Layer l = layer_with({});
  EXPECT_FALSE(has_enabled_effects(l));
  doc::Bevel off;
  off.enabled = false;
  doc::ColorOverlay co;
  co.common.enabled = false;
  l.effects.items = {off, co};
  EXPECT_FALSE(has_enabled_effects(l));
  std::get<doc::Bevel>(l.effects.items[0]).enabled = true;
  EXPECT_TRUE(has_enabled_effects(l));
  l.effects.enabled = false;
  EXPECT_FALSE(has_enabled_effects(l));
}

TEST(EffectMaps, StrokeDistanceMapsAndBoxes) {
  const geom::Rect rect{100, 200, 140, 240};
  const geom::Rect sq{5, 5, 15, 15};  // document pixels 105..115, 205..215
  // Outside 10 and Center 20 reach equally far: one box. A solid stroke adds none.
  doc::StrokeFx solid;
  solid.size = 7;
  const FxMaps fx = build(layer_with({gradient_stroke(doc::StrokePosition::Outside, 10), solid,
                                      gradient_stroke(doc::StrokePosition::Center, 20)}),
                          rect, sq);
  ASSERT_EQ(fx.stroke_boxes.size(), 1u);
  EXPECT_EQ(fx.stroke_boxes[0].reach, 10.0f);
  EXPECT_EQ(fx.stroke_boxes[0].box, (geom::Rect{96, 196, 124, 224}));
  ASSERT_TRUE(fx.inner_distance && fx.outer_distance);
  EXPECT_FALSE(fx.shape_outer_distance);  // not a shape layer
  EXPECT_EQ(fx.inner_distance->size(), 1600u);
  EXPECT_FLOAT_EQ((*fx.outer_distance)[10 * 40 + 16], 1.5f);   // two pixels right of the edge
  EXPECT_FLOAT_EQ((*fx.inner_distance)[10 * 40 + 14], 0.5f);   // on the right edge, inside
  EXPECT_FLOAT_EQ((*fx.inner_distance)[10 * 40 + 20], -0.5f);  // outside

  // Growth is ceil(min(reach, 512)) - 1, never below 0; an inside stroke has reach +0.
  struct Case {
    doc::StrokePosition pos;
    float size;
    int32_t grow;
  };
  for (const Case c :
       {Case{doc::StrokePosition::Outside, 0.5f, 0}, Case{doc::StrokePosition::Outside, 600.0f, 511},
        Case{doc::StrokePosition::Inside, 30.0f, 0}, Case{doc::StrokePosition::Center, 5.0f, 2}}) {
    const FxMaps one = build(layer_with({gradient_stroke(c.pos, c.size)}), rect, sq);
    ASSERT_EQ(one.stroke_boxes.size(), 1u);
    EXPECT_EQ(one.stroke_boxes[0].box, (geom::Rect{105 - c.grow, 205 - c.grow, 115 + c.grow, 215 + c.grow}))
        << c.size;
  }
  // Nothing covered: the box is the rectangle itself.
  const FxMaps empty = build(layer_with({gradient_stroke(doc::StrokePosition::Outside, 10)}), rect, {});
  ASSERT_EQ(empty.stroke_boxes.size(), 1u);
  EXPECT_EQ(empty.stroke_boxes[0].box, rect);
}

TEST(EffectMaps, ShapeLayerOutline) {
  vector::ShapeContent shape;
  shape.path = vector::rect_path(4, 4, 12, 12);
  shape.fill = vector::Fill{vector::Fill::Solid{rgb(1, 0, 0)}};
  doc::StrokeFx fx_stroke;
  fx_stroke.size = 2;
  doc::Layer l = doc::new_layer("shape", shape);
  l.effects.items = {fx_stroke};
  const geom::Rect rect{0, 0, 20, 20};
  const FxMaps filled = build(l, rect, {4, 4, 16, 16});
  EXPECT_TRUE(filled.outline);
  EXPECT_FALSE(filled.shape_outer_distance);

  // A 4-pixel centred vector stroke reaches outside the fill: no outline, and the stroke effect gets
  // the outside distance of the normalised shape.
  shape.stroke = vector::ShapeStroke{};
  shape.stroke->width = 4;
  doc::Layer stroked = doc::new_layer("shape", shape);
  stroked.effects.items = {fx_stroke};
  const FxMaps s = build(stroked, rect, {4, 4, 16, 16});
  EXPECT_FALSE(s.outline);
  EXPECT_TRUE(s.shape_outer_distance);
  // An inside-aligned stroke keeps the outline; so does a stroke of width 0. No fill, an inverted or
  // empty path lose it.
  shape.stroke->align = vector::StrokeAlign::Inside;
  EXPECT_TRUE(shape_outline(doc::new_layer("s", shape)));
  shape.stroke->align = vector::StrokeAlign::Center;
  shape.stroke->width = 0;
  EXPECT_TRUE(shape_outline(doc::new_layer("s", shape)));
  vector::ShapeContent bare = shape;
  bare.fill.reset();
  EXPECT_FALSE(shape_outline(doc::new_layer("s", bare)));
  vector::ShapeContent inverted = shape;
  inverted.path.inverted = true;
  EXPECT_FALSE(shape_outline(doc::new_layer("s", inverted)));
  vector::ShapeContent empty = shape;
  empty.path.subpaths = {vector::Subpath{}};
  EXPECT_FALSE(shape_outline(doc::new_layer("s", empty)));
  // Not a shape layer: never an outline, even without a stroke effect.
  EXPECT_FALSE(build(layer_with({}), rect, {4, 4, 16, 16}).outline);
}

TEST(EffectMaps, CropLinesPlanesUp) {
  FxMaps fx;
  fx.rect = {10, 10, 13, 12};
  const std::vector<float> plane{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(fx.crop(plane, fx.rect, -1), plane);
  EXPECT_EQ(fx.crop(plane, {20, 20, 22, 21}, 7), (std::vector<float>{7, 7}));
  EXPECT_EQ(fx.crop(plane, {11, 9, 15, 11}, 0), (std::vector<float>{0, 0, 0, 0, 2, 3, 0, 0}));
  EXPECT_TRUE(fx.crop(plane, {}, 0).empty());
}

// ---------------------------------------------------------------- paint

std::vector<float> target_of(size_t n, std::array<float, 4> c) {
  std::vector<float> t;
  for (size_t i = 0; i < n; ++i) t.insert(t.end(), c.begin(), c.end());
  return t;
}

TEST(EffectPaint, WeightsAtOrBelowZeroTouchNothing) {
  const geom::Rect R{0, 0, 4, 1};
  const std::vector<float> before = target_of(4, {0.2f, 0.4f, 0.6f, 0.0f});
  const vector::FxPaint red = vector::FxPaint::Color{rgb(1, 0, 0)};
  for (BlendMode mode : {BlendMode::Normal, BlendMode::Screen, BlendMode::Difference, BlendMode::Color}) {
    std::vector<float> t = before;
    paint_matte(t, std::vector<float>(4, 0.0f), red, R, {0, 0}, R, mode, 1.0f, nullptr);
    paint_matte(t, std::vector<float>(4, 1.0f), red, R, {0, 0}, R, mode, 0.0f, nullptr);
    paint_matte(t, std::vector<float>{-1, NAN, -0.0f, 0}, red, R, {0, 0}, R, mode, 1.0f, nullptr);
    EXPECT_EQ(std::memcmp(t.data(), before.data(), t.size() * sizeof(float)), 0) << int(mode);
  }
  // A solid colour's own alpha is ignored: alpha 0.5 paints like alpha 1.
  std::vector<float> a = before, b = before;
  const std::vector<float> matte{0.25f, 0.5f, 1.0f, 0.75f};
  paint_matte(a, matte, vector::FxPaint::Color{rgb(1, 0, 0, 0.5f)}, R, {0, 0}, R, BlendMode::Normal, 0.8f,
              nullptr);
  paint_matte(b, matte, red, R, {0, 0}, R, BlendMode::Normal, 0.8f, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NEAR(b[4 * 2 + 3], 0.8f, 1e-6f);
}

TEST(EffectPaint, GradientLaidOutInItsBox) {
  const geom::Rect R{0, 0, 10, 1};
  vector::Gradient g;
  g.stops = {{0, rgb(0, 0, 0)}, {1, rgb(1, 1, 1)}};
  g.opacity_stops = {{0, 1}, {1, 0.5f}};
  std::vector<float> t = target_of(10, {0, 0, 0, 0});
  paint_matte(t, std::vector<float>(10, 1.0f), g, R, {0, 0}, R, BlendMode::Normal, 1.0f, nullptr);
  for (size_t i = 1; i < 10; ++i) {
    EXPECT_GT(t[4 * i], t[4 * (i - 1)]) << i;          // brighter to the right
    EXPECT_LT(t[4 * i + 3], t[4 * (i - 1) + 3]) << i;  // and more transparent
  }
  EXPECT_NEAR(t[4 * 4], 0.45f, 0.06f);
  // The same gradient in a box twice as wide reaches only half as far.
  std::vector<float> w = target_of(10, {0, 0, 0, 0});
  paint_matte(w, std::vector<float>(10, 1.0f), g, {0, 0, 20, 1}, {0, 0}, R, BlendMode::Normal, 1.0f, nullptr);
  EXPECT_LT(w[4 * 9], 0.55f);
}

TEST(EffectPaint, Patterns) {
  const std::vector<doc::Pattern> patterns{test::checker_pattern(2, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1})};
  const PatternCache cache(patterns, kPatternCacheBudget);
  const geom::Rect R{3, 1, 9, 5};
  const std::vector<float> matte(24, 1.0f);
  auto painted = [&](vector::FxPaint::Pattern p) {
    std::vector<float> t = target_of(24, {0, 0, 0, 0});
    paint_matte(t, matte, p, R, {0, 0}, R, BlendMode::Normal, 1.0f, &cache);
    return t;
  };
  const std::vector<float> one = painted({"checker", "chk", 1.0f});
  // Texel centres at scale 1: pixel (x, y) is texel (x mod 2, y mod 2), exactly.
  EXPECT_EQ((std::vector<float>(one.begin(), one.begin() + 8)), (std::vector<float>{1, 1, 1, 1, 0, 0, 1, 1}));
  // Scales at or below 0.001 are laid out at 1.
  EXPECT_EQ(painted({"checker", "chk", 0.0f}), one);
  EXPECT_EQ(painted({"checker", "chk", 0.0005f}), one);
  EXPECT_NE(painted({"checker", "chk", 2.0f}), one);
  // Found by name when the id is unknown; a pattern found by neither paints nothing.
  EXPECT_EQ(painted({"checker", "other", 1.0f}), one);
  EXPECT_EQ(painted({"missing", "other", 1.0f}), target_of(24, {0, 0, 0, 0}));

  const PatternTileRef tile = cache.tile("chk", "checker");
  ASSERT_TRUE(tile);
  const std::vector<float> region = render_pattern_region(*tile, Placement{0, 0, 1, 0, 1}, {-1, 0, 2, 1});
  EXPECT_EQ(region, (std::vector<float>{0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1}));
  EXPECT_TRUE(render_pattern_region(*tile, Placement{0, 0, 1, 0, 1}, {}).empty());
}

}  // namespace
}  // namespace qv::compose::effect_maps_test
