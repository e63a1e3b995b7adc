// Compositing a layer with its effects: the order effects are laid in, knock-out, fill opacity and
// layer opacity, Dissolve, bevel placement and the layer-style strokes sharing their outer band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "compose/effects.hpp"
#include "compose/fx_maps.hpp"
#include "compose/layer_list.hpp"
#include "compose/pattern.hpp"
#include "compose/pixel.hpp"
#include "doc/text_content.hpp"
#include "effect_test_patterns.hpp"
#include "raster/surface.hpp"
#include "vector/live_shape.hpp"

namespace qv::compose::effect_compositing_test {
namespace {

using Px = std::array<float, 4>;

constexpr geom::Rect kR{0, 0, 20, 20};
constexpr geom::Rect kSquare{5, 5, 15, 15};

color::Color rgb(float r, float g, float b) {
  return {raster::ColorMode::Rgb, {r, g, b, 0}, 1.0f};
}

RgbaBuffer buffer(const geom::Rect& r, const std::function<Px(int32_t, int32_t)>& f) {
  RgbaBuffer b(r);
  size_t j = 0;
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x, ++j) {
      const Px p = f(x, y);
      std::memcpy(b.px(j), p.data(), sizeof p);
    }
  return b;
}

RgbaBuffer square_content(Px inside, const geom::Rect& sq = kSquare) {
  return buffer(kR, [&](int32_t x, int32_t y) { return sq.contains(x, y) ? inside : Px{0, 0, 0, 0}; });
}

RgbaBuffer flat(Px c) {
  return buffer(kR, [&](int32_t, int32_t) { return c; });
}

doc::Layer layer_with(std::vector<doc::Effect> items) {
  doc::Layer l =
      doc::new_layer("fx", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  l.effects.items = std::move(items);
  return l;
}

// The maps of `layer` over the content's rectangle, built from the content's alpha.
FxMaps maps_of(const doc::Layer& layer, const RgbaBuffer& content) {
  Map shape(static_cast<size_t>(content.width()), static_cast<size_t>(content.height()));
  for (size_t j = 0; j < content.pixel_count(); ++j) shape[j] = content.px(j)[3];
  return build_maps(layer, std::move(shape), content.rect, 120.0f, 30.0f,
                    {static_cast<double>(content.rect.x0), static_cast<double>(content.rect.y0)}, nullptr);
}

RgbaBuffer styled(const doc::Layer& layer, const RgbaBuffer& content, RgbaBuffer backdrop) {
  const FxMaps fx = maps_of(layer, content);
  composite_with_effects(layer, content, backdrop, &fx, content.rect, nullptr, {});
  return backdrop;
}

Px at(const RgbaBuffer& b, int32_t x, int32_t y) {
  const float* p = b.px(static_cast<size_t>((y - b.rect.y0) * b.width() + (x - b.rect.x0)));
  return {p[0], p[1], p[2], p[3]};
}

void expect_px(const Px& got, const Px& want, float tol = 1e-5f, const std::string& what = "") {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " component " << k;
}

bool same_bits(const RgbaBuffer& a, const RgbaBuffer& b) {
  return a.rect == b.rect && a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0;
}

doc::DropShadow drop_shadow(color::Color c, float distance = 0.0f, float size = 0.0f) {
  doc::DropShadow d;
  d.color = c;
  d.distance = distance;
  d.size = size;
  return d;
}

doc::StrokeFx stroke(doc::StrokePosition pos, float size, color::Color c, float opacity = 1.0f) {
  doc::StrokeFx s;
  s.position = pos;
  s.size = size;
  s.paint = vector::FxPaint::Color{c};
  s.common.opacity = opacity;
  return s;
}

TEST(EffectCompositing, EmptyContentOnlyClearsTransparentBackdropPixels) {
  const doc::Layer l = layer_with({drop_shadow(rgb(0, 0, 0))});
  const RgbaBuffer content(geom::Rect{});
  RgbaBuffer backdrop = buffer(kR, [](int32_t x, int32_t) {
    return x < 10 ? Px{0.2f, 0.4f, 0.6f, 0.5f} : Px{0.7f, 0.1f, 0.3f, 0.0f};
  });
  const FxMaps fx = maps_of(l, content);
  composite_with_effects(l, content, backdrop, &fx, content.rect, nullptr, {});
  expect_px(at(backdrop, 3, 3), {0.2f, 0.4f, 0.6f, 0.5f});
  expect_px(at(backdrop, 13, 3), {0, 0, 0, 0}, 0.0f);
}

TEST(EffectCompositing, FillOpacityZeroKeepsOverlaysAndKnocksOutTheShadow) {
  const RgbaBuffer blue = flat({0, 0, 1, 1});
  const RgbaBuffer red_square = square_content({1, 0, 0, 1});

  doc::ColorOverlay green;
  green.color = rgb(0, 1, 0);
  doc::Layer overlay = layer_with({green});
  overlay.fill_opacity = 0.0f;
  const RgbaBuffer o = styled(overlay, red_square, blue);
  expect_px(at(o, 10, 10), {0, 1, 0, 1});  // the overlay covers the whole shape
  expect_px(at(o, 2, 2), {0, 0, 1, 1});
  overlay.effects.items[0] = drop_shadow(rgb(1, 1, 1));
  std::get<doc::DropShadow>(overlay.effects.items[0]).common.opacity = 0.0f;
  expect_px(at(styled(overlay, red_square, blue), 10, 10), {0, 0, 1, 1});  // the layer's own pixels are gone

  // A soft right edge (alpha 0.5 in column 15) shows the knock-out's remainder 1 - g.
  const RgbaBuffer soft = buffer(kR, [](int32_t x, int32_t y) {
    if (y < 5 || y >= 15 || x < 5 || x > 15) return Px{0, 0, 0, 0};
    return Px{1, 0, 0, x == 15 ? 0.5f : 1.0f};
  });
  const RgbaBuffer white = flat({1, 1, 1, 1});
  doc::DropShadow ds = drop_shadow(rgb(0, 0, 0));
  ds.knocks_out = true;
  doc::Layer knock = layer_with({ds});
  knock.fill_opacity = 0.0f;
  const RgbaBuffer k = styled(knock, soft, white);
  expect_px(at(k, 10, 10), {1, 1, 1, 1});              // g = 1: no shadow at all
  expect_px(at(k, 15, 10), {0.75f, 0.75f, 0.75f, 1});  // matte 0.5 × (1 - 0.5)
  ds.knocks_out = false;
  doc::Layer plain = layer_with({ds});
  plain.fill_opacity = 0.0f;
  expect_px(at(styled(plain, soft, white), 10, 10), {0, 0, 0, 1});

  // At fill opacity 1 the layer covers its shadow anyway: knock-out changes no bit.
  knock.fill_opacity = 1.0f;
  plain.fill_opacity = 1.0f;
  EXPECT_TRUE(same_bits(styled(knock, soft, white), styled(plain, soft, white)));
}

TEST(EffectCompositing, InteriorOrderIsByKindAndEarlierItemsLieOnTop) {
  const RgbaBuffer content = square_content({1, 0, 0, 1});
  const RgbaBuffer black = flat({0, 0, 0, 1});
  doc::ColorOverlay co;
  co.color = rgb(0, 0, 1);
  co.common.opacity = 0.5f;
  doc::GradientOverlay go;
  go.gradient.stops = {{0.0f, rgb(0, 1, 0)}, {1.0f, rgb(0, 1, 0)}};
  go.gradient.opacity_stops = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  doc::PatternOverlay po;  // no pattern source: paints nothing, but takes its place in the lists
  po.id = "none";
  // The colour overlay lies over the gradient overlay whatever their positions in the list.
  const RgbaBuffer a = styled(layer_with({co, go, po}), content, black);
  const RgbaBuffer b = styled(layer_with({po, go, co}), content, black);
  expect_px(at(a, 10, 10), {0, 0.5f, 0.5f, 1});
  EXPECT_TRUE(same_bits(a, b));

  // Within one kind the first item of the list is drawn last, so it lies on top.
  const RgbaBuffer c = styled(layer_with({drop_shadow(rgb(1, 0, 0), 4), drop_shadow(rgb(0, 1, 0), 4)}),
                              content, flat({1, 1, 1, 1}));
  // Light at 0°: the shadows fall 4 pixels to the left of the square.
  expect_px(at(c, 2, 10), {1, 0, 0, 1});
  expect_px(at(c, 17, 10), {1, 1, 1, 1});
}

TEST(EffectCompositing, LayerOpacityFadesTheStyledLayerAsOne) {
  const RgbaBuffer content = square_content({1, 0, 0, 1});
  doc::Layer l = layer_with({drop_shadow(rgb(0, 0, 0), 4)});
  l.opacity = 0.5f;
  const RgbaBuffer r = styled(l, content, flat({1, 1, 1, 1}));
  expect_px(at(r, 2, 10), {0.5f, 0.5f, 0.5f, 1});  // shadow alone, at half strength
  expect_px(at(r, 8, 10), {1, 0.5f, 0.5f, 1});     // the shadow under the opaque layer stays hidden
  expect_px(at(r, 17, 10), {1, 1, 1, 1});
  // Outside the content rectangle the backdrop is untouched.
  RgbaBuffer wide = buffer({-5, 0, 25, 20}, [](int32_t, int32_t) { return Px{0.3f, 0.3f, 0.3f, 1}; });
  const FxMaps fx = maps_of(l, content);
  composite_with_effects(l, content, wide, &fx, content.rect, nullptr, {});
  expect_px(at(wide, -3, 10), {0.3f, 0.3f, 0.3f, 1}, 0.0f);
  expect_px(at(wide, 2, 10), {0.15f, 0.15f, 0.15f, 1});
}

TEST(EffectCompositing, BlendModesOfTheLayerItself) {
  const RgbaBuffer half = square_content({1, 0, 0, 0.5f});
  const RgbaBuffer white = flat({1, 1, 1, 1});
  doc::DropShadow idle = drop_shadow(rgb(0, 0, 0));
  idle.common.opacity = 0.0f;  // enabled, so the layer takes the effects path, but paints nothing
  doc::Layer normal = layer_with({idle});
  doc::Layer pass = normal;
  pass.blend = BlendMode::PassThrough;
  EXPECT_TRUE(same_bits(styled(normal, half, white), styled(pass, half, white)));

  // Dissolve keeps dissolving with effects on: the same all-or-nothing pixels as without them.
  doc::Layer dissolve = normal;
  dissolve.blend = BlendMode::Dissolve;
  const RgbaBuffer d = styled(dissolve, half, white);
  RgbaBuffer plain = white;
  blend_into(plain, half, BlendMode::Dissolve, 1.0f, 1.0f);
  EXPECT_TRUE(same_bits(d, plain));
  int red = 0, kept = 0;
  for (int32_t y = kSquare.y0; y < kSquare.y1; ++y)
    for (int32_t x = kSquare.x0; x < kSquare.x1; ++x) {
      const Px p = at(d, x, y);
      if (p == Px{1, 0, 0, 1}) ++red;
      if (p == Px{1, 1, 1, 1}) ++kept;
    }
  EXPECT_EQ(red + kept, kSquare.area());
  EXPECT_GT(red, 10);
  EXPECT_GT(kept, 10);
}

TEST(EffectCompositing, TypeLayersBlendWithTheTextGamma) {
  const RgbaBuffer half = square_content({1, 0, 0, 0.5f});
  const RgbaBuffer white = flat({1, 1, 1, 1});
  doc::DropShadow idle = drop_shadow(rgb(0, 0, 0));
  idle.common.opacity = 0.0f;
  doc::Layer raster_layer = layer_with({idle});
  doc::Layer type = doc::new_layer("type", doc::TextContent{});
  type.effects.items = {idle};
  const float before = text_gamma();
  set_text_gamma(1.45f);
  const RgbaBuffer t = styled(type, half, white), r = styled(raster_layer, half, white);
  set_text_gamma(1.0f);
  const RgbaBuffer t1 = styled(type, half, white);
  set_text_gamma(before);
  EXPECT_FALSE(same_bits(t, r));
  EXPECT_TRUE(same_bits(t1, r));
}

TEST(EffectCompositing, BevelPlacement) {
  const RgbaBuffer content = square_content({1, 0, 0, 1});
  const RgbaBuffer grey = flat({0.5f, 0.5f, 0.5f, 1});
  doc::Bevel b;
  b.size = 4;
  b.depth = 3;
  b.angle = 30;
  b.altitude = 30;
  b.highlight_color = rgb(1, 1, 1);
  b.shadow_color = rgb(0, 0, 0);
  auto changed = [&](const RgbaBuffer& r, bool inside) {
    int n = 0;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x)
        if (kSquare.contains(x, y) == inside &&
            at(r, x, y) != (inside ? Px{1, 0, 0, 1} : Px{0.5f, 0.5f, 0.5f, 1}))
          ++n;
    return n;
  };
  // An outer bevel lies below the layer: hidden where the layer is opaque, seen around it.
  b.style = doc::BevelStyle::OuterBevel;
  const RgbaBuffer outer = styled(layer_with({b}), content, grey);
  EXPECT_EQ(changed(outer, true), 0);
  EXPECT_GT(changed(outer, false), 0);
  // An inner bevel lies in the interior and keeps its strength at fill opacity 0.
  b.style = doc::BevelStyle::InnerBevel;
  doc::Layer inner = layer_with({b});
  const RgbaBuffer in1 = styled(inner, content, grey);
  EXPECT_GT(changed(in1, true), 0);
  EXPECT_EQ(changed(in1, false), 0);
  inner.fill_opacity = 0.0f;
  const RgbaBuffer in0 = styled(inner, content, grey);
  // Without the layer's own pixels the bevel still shows wherever it shaded the filled layer.
  EXPECT_EQ(changed(in0, false), 0);
  for (int32_t y = kSquare.y0; y < kSquare.y1; ++y)
    for (int32_t x = kSquare.x0; x < kSquare.x1; ++x)
      if (at(in1, x, y) != Px{1, 0, 0, 1}) {
        EXPECT_NE(at(in0, x, y), (Px{0.5f, 0.5f, 0.5f, 1})) << x << "," << y;
      }
  // An emboss lies over the layer.
  b.style = doc::BevelStyle::Emboss;
  const RgbaBuffer emb = styled(layer_with({b}), content, grey);
  EXPECT_GT(changed(emb, true), 0);
  EXPECT_GT(changed(emb, false), 0);
}

TEST(EffectCompositing, StrokeBands) {
  const RgbaBuffer content = square_content({1, 0, 0, 1});
  const RgbaBuffer clear = flat({0, 0, 0, 0});
  const color::Color green = rgb(0, 1, 0);
  // Centre stroke of 4: two pixels each side of the edge.
  const RgbaBuffer c = styled(layer_with({stroke(doc::StrokePosition::Center, 4, green)}), content, clear);
  for (int32_t x : {3, 4, 5, 6})
    expect_px(at(c, x, 10), {0, 1, 0, 1}, 1e-5f, "centre x " + std::to_string(x));
  expect_px(at(c, 2, 10), {0, 0, 0, 0}, 0.0f);
  expect_px(at(c, 7, 10), {1, 0, 0, 1});
  // Inside never reaches outside the shape; outside adds nothing inside it.
  const RgbaBuffer in = styled(layer_with({stroke(doc::StrokePosition::Inside, 3, green)}), content, clear);
  const RgbaBuffer out = styled(layer_with({stroke(doc::StrokePosition::Outside, 3, green)}), content, clear);
  const RgbaBuffer none =
      styled(layer_with({stroke(doc::StrokePosition::Outside, 0, green)}), content, clear);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      if (kSquare.contains(x, y)) {
        expect_px(at(out, x, y), {1, 0, 0, 1}, 1e-6f, std::to_string(x) + "," + std::to_string(y));
      } else {
        EXPECT_EQ(at(in, x, y), (Px{0, 0, 0, 0})) << x << "," << y;
      }
      EXPECT_EQ(at(none, x, y), at(content, x, y)) << x << "," << y;  // size 0 draws nothing
    }
  expect_px(at(in, 7, 10), {0, 1, 0, 1});
  expect_px(at(out, 2, 10), {0, 1, 0, 1});
  // Under a raster layer at fill opacity 0 the outer part fills the shape as well.
  doc::Layer hollow = layer_with({stroke(doc::StrokePosition::Outside, 2, green)});
  hollow.fill_opacity = 0.0f;
  expect_px(at(styled(hollow, content, clear), 10, 10), {0, 1, 0, 1});
}

TEST(EffectCompositing, OutsideStrokesShareTheirBandByCoverage) {
  const RgbaBuffer content = square_content({1, 0, 0, 1});
  const RgbaBuffer clear = flat({0, 0, 0, 0});
  const color::Color red = rgb(1, 0, 0), green = rgb(0, 1, 0);
  // At 0.5 each: the first takes half, the second half of the rest; together 0.75.
  const RgbaBuffer h = styled(layer_with({stroke(doc::StrokePosition::Outside, 3, red, 0.5f),
                                          stroke(doc::StrokePosition::Outside, 3, green, 0.5f)}),
                              content, clear);
  expect_px(at(h, 3, 10), {2.0f / 3.0f, 1.0f / 3.0f, 0, 0.75f});
  // At full opacity the first hides the second where it covers fully; the second shows only in the
  // ramp at the band's far edge (distance 2.5 of a 2.5 band: coverage 0.5).
  const RgbaBuffer f = styled(layer_with({stroke(doc::StrokePosition::Outside, 2.5f, red),
                                          stroke(doc::StrokePosition::Outside, 2.5f, green)}),
                              content, clear);
  expect_px(at(f, 3, 10), {1, 0, 0, 1});
  expect_px(at(f, 2, 10), {2.0f / 3.0f, 1.0f / 3.0f, 0, 0.75f});
  // Each stroke blends against what lies below the strokes, never against another stroke: the
  // multiplying second stroke darkens the yellow backdrop, not the green of the first.
  doc::StrokeFx mul = stroke(doc::StrokePosition::Outside, 3, rgb(0.5f, 0.5f, 0.5f));
  mul.common.blend = BlendMode::Multiply;
  const RgbaBuffer m = styled(layer_with({stroke(doc::StrokePosition::Outside, 3, green, 0.5f), mul}),
                              content, flat({1, 1, 0, 1}));
  expect_px(at(m, 3, 10), {0.25f, 0.75f, 0, 1});
}

TEST(EffectCompositing, OutlineShareOfAnEdgePixel) {
  struct Case {
    float cov, l, share;
  };
  for (const Case c :
       {Case{0.5f, 0.5f, 1.0f}, Case{0.5f, 0.0f, 0.5f}, Case{0.75f, 0.5f, 0.5f}, Case{1.0f, 1.0f, 1.0f},
        Case{0.2f, 0.9f, 1.0f}, Case{1.0f, 0.5f, 0.0f}, Case{-1.0f, 2.0f, 1.0f}})
    EXPECT_NEAR(outline_share(c.cov, c.l), c.share, 1e-6f) << c.cov << " " << c.l;
}

// A shape layer whose vector stroke was rendered apart from its fill, with its mask not yet applied:
// the stroke joins the coverage and is laid over the fill, both at the mask's strength.
TEST(EffectCompositing, SeparateShapeStrokeJoinsTheCoverage) {
  vector::ShapeContent shape;
  shape.path = vector::rect_path(0, 0, 4, 1);
  shape.fill = vector::Fill{vector::Fill::Solid{rgb(1, 0, 0)}};
  shape.stroke = vector::ShapeStroke{};
  doc::Layer l = doc::new_layer("shape", shape);
  doc::DropShadow idle = drop_shadow(rgb(0, 0, 0));
  idle.common.opacity = 0.0f;
  l.effects.items = {idle};
  const geom::Rect R{0, 0, 4, 1};
  const RgbaBuffer fill = buffer(R, [](int32_t x, int32_t) {
    return Px{1, 0, 0, x == 0 ? 1.0f : x == 1 ? 0.5f : 0.0f};
  });
  ShapeStrokePart parts;
  parts.stroke = buffer(R, [](int32_t x, int32_t) { return Px{0, 0, 1, x == 1 || x == 2 ? 1.0f : 0.0f}; });
  parts.mask = std::vector<float>{1, 1, 0.5f, 1};
  Map g(4, 1);
  g.values = {1, 1, 0.5f, 0};
  const FxMaps fx = build_maps(l, g, R, 120, 30, {0, 0}, nullptr);
  ASSERT_FALSE(fx.outline);  // the stroke reaches outside the fill
  RgbaBuffer out = buffer(R, [](int32_t, int32_t) { return Px{0, 0, 0, 0}; });
  composite_with_effects(l, fill, out, &fx, R, nullptr, parts);
  expect_px(at(out, 0, 0), {1, 0, 0, 1});
  expect_px(at(out, 1, 0), {0, 0, 1, 1});
  expect_px(at(out, 2, 0), {0, 0, 1, 0.5f});
  expect_px(at(out, 3, 0), {0, 0, 0, 0}, 0.0f);
}

// A pattern overlay is tied to the canvas, or with `link` to the style's reference point; scales at or
// below 0.001 sample at step 1.
TEST(EffectCompositing, PatternOverlayPlacement) {
  const std::vector<doc::Pattern> patterns{test::checker_pattern(2, 1, {1, 0, 0, 0, 0, 1})};
  const PatternCache cache(patterns, kPatternCacheBudget);
  const RgbaBuffer content = square_content({1, 1, 1, 1});
  auto overlay = [&](bool link, std::optional<std::array<double, 2>> reference, float scale) {
    doc::PatternOverlay po;
    po.id = "chk";
    po.name = "checker";
    po.link = link;
    po.scale = scale;
    doc::Layer l = layer_with({po});
    l.effects.reference = reference;
    const FxMaps fx = maps_of(l, content);
    RgbaBuffer out = flat({0, 0, 0, 1});
    composite_with_effects(l, content, out, &fx, content.rect, &cache, {});
    return out;
  };
  const RgbaBuffer fixed = overlay(false, std::nullopt, 1);
  expect_px(at(fixed, 6, 8), {1, 0, 0, 1});  // even columns red, odd ones blue, from the canvas origin
  expect_px(at(fixed, 7, 8), {0, 0, 1, 1});
  EXPECT_TRUE(same_bits(overlay(false, std::array<double, 2>{1, 0}, 1), fixed));
  EXPECT_TRUE(same_bits(overlay(true, std::array<double, 2>{0, 0}, 1), fixed));
  const RgbaBuffer moved = overlay(true, std::array<double, 2>{1, 0}, 1);
  expect_px(at(moved, 6, 8), {0, 0, 1, 1});  // follows the reference point one pixel over
  EXPECT_TRUE(same_bits(overlay(false, std::nullopt, 0.0f), fixed));
  EXPECT_TRUE(same_bits(overlay(false, std::nullopt, 0.0005f), fixed));
}

}  // namespace
}  // namespace qv::compose::effect_compositing_test
