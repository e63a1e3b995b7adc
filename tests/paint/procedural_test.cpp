// Procedural textures, their preparation with brightness, contrast and inversion, sampling over the
// document plane, and textures applied per tip and over the whole stroke.
#include "paint/procedural.hpp"

#include <gtest/gtest.h>

#include "paint/dab_mask.hpp"
#include "paint/stroke_render.hpp"
#include "raster/surface.hpp"

namespace qv::paint::procedural_test {
namespace {

TEST(ProceduralTexture, SizesStylesAndDeterminism) {
  // The requested side is clamped to 8 to 1024: 0 and 1 give 8, 5000 gives 1024, and both bounds
  // pass through unchanged.
  for (auto [size, side] : {std::pair{0u, 8u}, std::pair{1u, 8u}, std::pair{8u, 8u}, std::pair{1024u, 1024u},
                            std::pair{5000u, 1024u}}) {
    const FloatTile t = procedural_texture("noise", size, 1);
    EXPECT_EQ(t.width, side);
    EXPECT_EQ(t.height, side);
    EXPECT_EQ(t.samples.size(), size_t{side} * side);
  }
  for (const char* style : {"noise", "canvas", "paper", "dots"}) {
    const FloatTile a = procedural_texture(style, 64, 5), b = procedural_texture(style, 64, 5);
    const FloatTile c = procedural_texture(style, 64, 6);
    EXPECT_EQ(a.samples, b.samples) << style;
    // Only the dots ignore the seed, so seeds 5 and 6 must agree for that style and differ for the
    // other three.
    EXPECT_EQ(a.samples == c.samples, std::string_view(style) == "dots") << style;
    for (float v : a.samples) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
  // Dots: the middle of each 8 x 8 cell is dark, its corner light.
  const FloatTile dots = procedural_texture("dots", 16, 0);
  // (12, 12) lies in the second cell both ways, at 12 - 8 = 4 within it, which shows that the
  // pattern repeats.
  for (auto [x, y] : {std::pair{3, 3}, std::pair{3, 4}, std::pair{4, 3}, std::pair{12, 12}})
    EXPECT_EQ(dots.samples[static_cast<size_t>(y * 16 + x)], 0.0f) << x << "," << y;
  EXPECT_EQ(dots.samples[0], 1.0f);
  EXPECT_EQ(dots.samples[8 * 16 + 8], 1.0f);
}

TEST(ProceduralTexture, ValueNoiseTilesWithItsPeriod) {
  // Adding the period 16 must reach the same lattice corners. The sum can round the fraction, as
  // with 0.3, hence a comparison within a few units in the last place.
  for (float x : {0.3f, 5.75f, 11.5f})
    EXPECT_FLOAT_EQ(value_noise(x + 16, 2.25f, 16, 9), value_noise(x, 2.25f, 16, 9));
  // At a lattice point the value is the corner's hash.
  EXPECT_EQ(value_noise(3, 4, 16, 9), hash_unit(9 * 0xa24baed4963ee407ull, (uint64_t{3} << 32) | 4));
  EXPECT_NE(value_noise(3, 4, 16, 9), value_noise(3, 4, 16, 10));
}

TEST(ProceduralTexture, PreparationAndSampling) {
  BrushSettings s;
  s.texture.enabled = true;
  s.texture.pattern.procedural = ProceduralPattern{"noise", 8, 3};
  const FloatTile raw = procedural_texture("noise", 8, 3);
  struct Case {
    float brightness, contrast;
    bool invert;
    float expected;
  };
  // The default brightness, contrast and inversion must leave the samples exactly as generated.
  EXPECT_EQ(prepare_brush_tip(s).texture->samples, raw.samples);
  // Contrast -1 flattens every sample to 0.5, and brightness added afterwards gives 0.7; the
  // reverse order would end at 0.5. Brightness 1 clamps everything to 1, and inversion comes last,
  // turning that into 0. Inverting first would leave 1.
  for (const Case& c : {Case{0.2f, -1, false, 0.7f}, Case{1, 0, false, 1}, Case{1, 0, true, 0}}) {
    s.texture.brightness = c.brightness;
    s.texture.contrast = c.contrast;
    s.texture.invert = c.invert;
    // The named object keeps the texture alive for the loop. Before C++23 a temporary inside the
    // range expression is destroyed before the first iteration.
    const PreparedBrush prepared = prepare_brush_tip(s);
    for (float v : prepared.texture->samples) EXPECT_FLOAT_EQ(v, c.expected);
  }
  s.texture.enabled = false;
  EXPECT_FALSE(prepare_brush_tip(s).texture);

  FloatTile t{2, 1, {0.25f, 0.75f}};
  // Coordinates wrap with a floored remainder: -1 must become column 1, whereas the built-in %
  // would give -1.
  EXPECT_EQ(sample_texture(1, t, -1, 0), 0.75f);  // the last column
  EXPECT_EQ(sample_texture(1, t, 2, 5), 0.25f);
  // Scale 2: pixel 0 reads u = -0.25 (last column 0.25, first 0.75), pixel 1 reads u = 0.25.
  EXPECT_FLOAT_EQ(sample_texture(2, t, 0, 0), 0.25f * 0.75f + 0.75f * 0.25f);
  // A pixel centre maps to u = (1 + 0.5) / 2 - 0.5 = 0.25, so the first column weighs 0.75 and the
  // second 0.25, giving 0.375.
  EXPECT_FLOAT_EQ(sample_texture(2, t, 1, 0), 0.75f * 0.25f + 0.25f * 0.75f);
  // Scales below 0.01 are raised to it, which keeps the division by the scale finite at 0.
  EXPECT_EQ(sample_texture(0, t, 37, 0), sample_texture(0.01f, t, 37, 0));
}

TEST(ProceduralTexture, AppliedPerTipAndOverTheStroke) {
  BrushSettings s;
  s.size = 20;
  s.hardness = 1;
  s.smoothing.amount = 0;
  s.texture.enabled = true;
  s.texture.pattern.procedural = ProceduralPattern{"dots", 8, 0};
  s.texture.mode = "multiply";
  StrokePoint p;
  p.x = 8.5;
  p.y = 8.5;
  // With a single dab, texturing each tip and texturing the whole stroke must agree.
  for (bool each_tip : {false, true}) {
    s.texture.each_tip = each_tip;
    raster::Surface t = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    render_stroke_to_surface(t, s, std::span(&p, 1), nullptr, false, 1);
    std::array<float, 4> v{};
    raster::sample_pixel(t, 8, 8, v);
    EXPECT_EQ(v[3], 1.0f) << each_tip;  // between the dots
    // Both points lie well within the radius of 10, about 4.2 and 6.4 from the centre, so the zero
    // alpha comes from the pattern and not from the tip's edge.
    for (auto [x, y] : {std::pair{11, 11}, std::pair{3, 4}}) {
      raster::sample_pixel(t, x, y, v);
      EXPECT_EQ(v[3], 0.0f) << each_tip << " " << x << "," << y;  // inside a dot
    }
  }
  // Depth 0 per tip leaves the coverage alone in multiply; height keeps it only where the pattern is 1.
  s.texture.each_tip = true;
  s.texture.depth = 0;
  const PreparedBrush brush = prepare_brush_tip(s);
  Dab d;
  d.x = p.x;
  d.y = p.y;
  d.radius = 10;
  // This dab is built by hand, so its own depth has to be set next to the brush setting.
  d.texture_depth = 0;
  const geom::Rect r = dab_rect(d);
  std::vector<float> m;
  render_dab_mask(brush, d, r, m);
  EXPECT_EQ(m[static_cast<size_t>((11 - r.y0) * r.width() + (11 - r.x0))], 1.0f);
  s.texture.mode = "height";
  render_dab_mask(prepare_brush_tip(s), d, r, m);
  EXPECT_EQ(m[static_cast<size_t>((11 - r.y0) * r.width() + (11 - r.x0))], 0.0f);
  EXPECT_EQ(m[static_cast<size_t>((8 - r.y0) * r.width() + (8 - r.x0))], 1.0f);
}

}  // namespace
}  // namespace qv::paint::procedural_test
