// Reading layer effects from command parameters: colours, the common part, gradients and each kind's
// defaults, with mistyped, out-of-range and non-finite values.
#include "doc/effect_params.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <string>
#include <tuple>

namespace qv::doc::effect_params_test {
namespace {

using nlohmann::json;

// The fourth component is 0 and alpha is 1. Results are compared as whole colours, so the code
// under test has to leave the same values there.
color::Color rgb(float r, float g, float b) {
  return color::Color{color::ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

TEST(EffectParamsTest, ColourFromTextOrArray) {
  // None of these components occurs in a parsed colour below, so a fallback cannot be mistaken for
  // a successful read.
  const color::Color fallback = rgb(0.25f, 0.5f, 0.75f);
  struct Case {
    json value;
    color::Color want;
  };
  // Text may carry leading # signs or none and is read as pairs of hex digits, so 80 gives 128 /
  // 255. Arrays need at least three entries; those that are not usable numbers read as 0 and extra
  // ones are ignored. Anything else gives the fallback as a whole.
  const Case cases[] = {
      {"##FF8000", rgb(1, 128 / 255.0f, 0)},
      {"ff8000", rgb(1, 128 / 255.0f, 0)},
      {"#F80", fallback},                         // too short
      {"#zz8040", rgb(0, 128 / 255.0f, 64 / 255.0f)},  // one bad pair reads 0, the others stand
      {"#ff000080", rgb(1, 0, 0)},                // a trailing alpha pair sets nothing
      {json::array({1, 0.5, 0}), rgb(1, 0.5f, 0)},
      {json::array({255, 0, 0, 9}), rgb(255, 0, 0)},  // fractions as they stand, not clamped
      {json::array({"a", 1, nullptr}), rgb(0, 1, 0)},
      {json::array({1e300, 0.5, 0}), rgb(0, 0.5f, 0)},  // overflows f32: never an infinity
      {json::array({1, 0}), fallback},
      {7, fallback},
      {true, fallback},
      {json::object({{"r", 1}}), fallback},
  };
  for (const Case& c : cases)
    EXPECT_EQ(effect_color_param({{"color", c.value}}, "color", 0.25f, 0.5f, 0.75f), c.want) << c.value.dump();
  EXPECT_EQ(effect_color_param({{"Color", "#ffffff"}}, "color", 0.25f, 0.5f, 0.75f), fallback);  // case-sensitive
  // Parameters that are null rather than an object count as having no colour, so callers need not
  // check first.
  EXPECT_EQ(effect_color_param(nullptr, "color", 0.25f, 0.5f, 0.75f), fallback);
}

// The blend mode and opacity passed in are the effect kind's own defaults, and a value of the
// wrong type leaves them in place. Mode names match whether written as a display name, an
// identifier or with hyphens.
TEST(EffectParamsTest, CommonPart) {
  using color::BlendMode;
  struct Case {
    json params;
    doc::FxCommon want;
  };
  // Opacity is a percentage: 40 gives 0.4, while 150 and -10 are clamped to 1 and 0. The value
  // 1e300 does not fit a float, so it counts as unreadable and gives 0.75, not the clamped 1. For
  // enabled, a number is not a boolean, so 0 does not switch the effect off.
  const Case cases[] = {
      {json::object(), {true, BlendMode::Multiply, 0.75f}},
      {nullptr, {true, BlendMode::Multiply, 0.75f}},
      {{{"blend", "Linear Dodge (Add)"}}, {true, BlendMode::LinearDodge, 0.75f}},
      {{{"blend", "LinearDodge"}}, {true, BlendMode::LinearDodge, 0.75f}},
      {{{"blend", "linear-dodge"}}, {true, BlendMode::LinearDodge, 0.75f}},
      {{{"blend", "no such mode"}}, {true, BlendMode::Multiply, 0.75f}},
      {{{"blend", 3}}, {true, BlendMode::Multiply, 0.75f}},
      {{{"opacity", 150}}, {true, BlendMode::Multiply, 1.0f}},
      {{{"opacity", -10}}, {true, BlendMode::Multiply, 0.0f}},
      {{{"opacity", 40}}, {true, BlendMode::Multiply, 0.4f}},
      {{{"opacity", "40"}}, {true, BlendMode::Multiply, 0.75f}},
      {{{"opacity", 1e300}}, {true, BlendMode::Multiply, 0.75f}},
      {{{"enabled", false}}, {false, BlendMode::Multiply, 0.75f}},
      {{{"enabled", 0}}, {true, BlendMode::Multiply, 0.75f}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(effect_common_from_params(c.params, BlendMode::Multiply, 0.75f), c.want) << c.params.dump();
}

TEST(EffectParamsTest, GradientsAndExactNames) {
  // With just the start colour given, the end stop falls back to white. The scale is a percentage,
  // so 300 becomes 3, and the style name is matched without regard to case.
  const vector::Gradient g = effect_gradient_from_params({{"from", "#ff0000"}, {"scale", 300}, {"style", "RADIAL"}});
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0], (vector::ColorStop{0.0f, rgb(1, 0, 0)}));
  EXPECT_EQ(g.stops[1], (vector::ColorStop{1.0f, rgb(1, 1, 1)}));
  EXPECT_TRUE(g.opacity_stops.empty());
  EXPECT_EQ(g.scale, 3.0f);  // not clamped
  EXPECT_EQ(g.style, vector::GradientStyle::Radial);
  EXPECT_EQ(g.angle, 90.0f);
  EXPECT_TRUE(g.align);
  EXPECT_FALSE(g.reverse);
  // A name that is not known falls back to Linear instead of failing.
  for (const auto& [name, style] : {std::pair{"Diamond", vector::GradientStyle::Diamond},
                                    std::pair{"angle", vector::GradientStyle::Angle},
                                    std::pair{"reflected", vector::GradientStyle::Reflected},
                                    std::pair{"spiral", vector::GradientStyle::Linear}})
    EXPECT_EQ(gradient_style_from_name(name), style) << name;

  // "from" makes a stroke a gradient; "to" alone leaves it solid red. Its position compares exactly.
  const auto stroke = [](json p) { return std::get<doc::StrokeFx>(*effect_from_params("stroke", p)); };
  // The presence of the key decides, not its value: 5 is no colour, yet the stroke still becomes a
  // gradient.
  EXPECT_TRUE(std::holds_alternative<vector::Gradient>(stroke({{"from", 5}}).paint.value));
  EXPECT_EQ(stroke({{"to", "#0000ff"}}).paint, vector::FxPaint(vector::FxPaint::Color{rgb(1, 0, 0)}));
  // The capital letter keeps this from matching, so the default Outside remains. Gradient style
  // names are more lenient.
  EXPECT_EQ(stroke({{"position", "Inside"}}).position, doc::StrokePosition::Outside);
  EXPECT_EQ(stroke({{"position", "center"}}).position, doc::StrokePosition::Center);
  // The optional is dereferenced without a check, so the helper must be given a kind name that
  // effect_from_params knows.
  const auto bevel = [](json p) { return std::get<doc::Bevel>(*effect_from_params("bevelEmboss", p)); };
  EXPECT_EQ(bevel({{"style", "Outer"}}).style, doc::BevelStyle::InnerBevel);
  EXPECT_EQ(bevel({{"style", "pillow"}}).style, doc::BevelStyle::PillowEmboss);
  // Depth is a percentage held within 0.01 to 10: 250 gives 2.5, 0 and -40 rise to 0.01, and 5000
  // would be 50 but stops at 10.
  const std::pair<json, float> depths[] = {{json::object(), 1.0f}, {{{"depth", 250}}, 2.5f}, {{{"depth", 0}}, 0.01f},
                                           {{{"depth", -40}}, 0.01f}, {{{"depth", 5000}}, 10.0f}};
  for (const auto& [p, want] : depths) EXPECT_FLOAT_EQ(bevel(p).depth, want) << p.dump();
}

// An empty or nearly empty parameter object shows the defaults of a kind. Extra keys are mixed in
// where a kind must ignore them or where a bad value must fall back.
TEST(EffectParamsTest, KindsFillTheirDefaults) {
  const doc::Satin satin = std::get<doc::Satin>(*effect_from_params("satin", json::object()));
  EXPECT_EQ(satin.common, (doc::FxCommon{true, color::BlendMode::Multiply, 0.5f}));
  EXPECT_EQ(std::tuple(satin.angle, satin.distance, satin.size, satin.invert, satin.anti_alias),
            std::tuple(19.0f, 11.0f, 14.0f, true, true));

  // A drop shadow does not read choke, so its spread stays 0 even though 40 is supplied.
  const doc::DropShadow drop = std::get<doc::DropShadow>(*effect_from_params("dropShadow", {{"choke", 40}}));
  EXPECT_EQ(std::tuple(drop.angle, drop.distance, drop.size, drop.spread, drop.knocks_out, drop.use_global_light),
            std::tuple(120.0f, 5.0f, 5.0f, 0.0f, true, true));
  // For an inner shadow choke is the spread, and 40 becomes 0.4. The request to knock out is
  // ignored, and 1e39 is beyond the float range, so the distance keeps its default of 5.
  const doc::InnerShadow inner = std::get<doc::InnerShadow>(
      *effect_from_params("innerShadow", {{"choke", 40}, {"knocksOut", true}, {"distance", 1e39}}));
  EXPECT_EQ(std::tuple(inner.spread, inner.knocks_out, inner.distance), std::tuple(0.4f, false, 5.0f));

  // Both glows read a source, but without one the inner glow below starts at the edge.
  const doc::OuterGlow outer = std::get<doc::OuterGlow>(*effect_from_params("outerGlow", {{"source", "center"}}));
  EXPECT_EQ(outer.common.blend, color::BlendMode::Screen);
  EXPECT_EQ(outer.paint, vector::FxPaint(vector::FxPaint::Color{rgb(1, 1, 190 / 255.0f)}));
  EXPECT_EQ(std::tuple(outer.range, outer.source, outer.technique),
            std::tuple(0.5f, doc::GlowSource::Center, doc::GlowTechnique::Softer));
  const doc::InnerGlow glow = std::get<doc::InnerGlow>(*effect_from_params("innerGlow", {{"technique", "precise"}}));
  EXPECT_EQ(std::tuple(glow.source, glow.technique), std::tuple(doc::GlowSource::Edge, doc::GlowTechnique::Precise));

  // Wrong types fall back separately: the numeric pattern gives an empty name and the text for
  // link leaves it true. Scale 5000 would be 50 and is held at 10, and phaseY alone leaves the
  // horizontal phase at 0.
  const doc::PatternOverlay overlay = std::get<doc::PatternOverlay>(
      *effect_from_params("patternOverlay", {{"pattern", 3}, {"scale", 5000}, {"link", "no"}, {"phaseY", 7}}));
  EXPECT_EQ(std::tuple(overlay.name, overlay.scale, overlay.link, overlay.phase),
            std::tuple(std::string(), 10.0f, true, std::array<float, 2>{0, 7}));

  struct BevelCase {
    json params;
    bool contour, texture;
    float range;
  };
  // A contour needs a real boolean true, and a texture a non-empty name. The range is 0.5 when
  // absent, while an explicit 0 is raised to 0.01 and not taken as absent.
  for (const BevelCase& c : {BevelCase{{{"contour", "yes"}, {"texture", ""}}, false, false, 0},
                             BevelCase{{{"contour", true}, {"contourRange", 0}, {"texture", "Bark"}}, true, true, 0.01f},
                             BevelCase{{{"contour", true}}, true, false, 0.5f}}) {
    const doc::Bevel b = std::get<doc::Bevel>(*effect_from_params("bevelEmboss", c.params));
    EXPECT_EQ(b.contour.has_value(), c.contour) << c.params.dump();
    EXPECT_EQ(b.texture.has_value(), c.texture) << c.params.dump();
    // Guards the access to the optional; the range of 0 in the first row is a filler that is not
    // compared.
    if (b.contour) {
      EXPECT_EQ(b.contour->range, c.range);
    }
    if (b.texture) {
      // The one texture name given serves as both name and id, and its scale starts at 1.
      EXPECT_EQ(std::tuple(b.texture->name, b.texture->id, b.texture->scale), std::tuple("Bark", "Bark", 1.0f));
    }
  }
  // Kind names are case-sensitive, and a name that is no effect gives an empty optional, not a
  // default effect.
  EXPECT_FALSE(effect_from_params("DropShadow", json::object()));
  EXPECT_FALSE(effect_from_params("clear", json::object()));
}

}  // namespace
}  // namespace qv::doc::effect_params_test
