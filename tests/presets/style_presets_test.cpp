// Style presets from effect entries, their summaries and the built-in style table: each built-in equals
// what the layer-style parameter reader makes of the same values.
#include "presets/style_presets.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include <nlohmann/json.hpp>

#include "doc/effect_params.hpp"

namespace qv::presets::style_presets_test {
namespace {

using nlohmann::json;

// Finds a preset by name and turns the pair of group index and item index into a reference. The
// reference points into `groups`, so that list must outlive it; the tests below keep it in a local
// for this reason. The name has to be present in the list.
const StylePreset& builtin(const std::vector<StyleGroup>& groups, std::string_view name) {
  const auto at = find_style_preset(groups, name, std::nullopt);
  EXPECT_TRUE(at) << name;
  return groups[at->first].items[at->second];
}

// Maps 8-bit channels to fractions of 255, so 0x22 (34) becomes about 0.133. Colours are compared
// with exact equality below, so the division has to stay in float to match the stored values bit
// for bit.
color::Color rgb8(int r, int g, int b) {
  return color::Color{color::ColorMode::Rgb, {r / 255.0f, g / 255.0f, b / 255.0f, 0.0f}, 1.0f};
}

TEST(StylePresetFromEffects, OnlyEntriesWithAKindTextReachTheReader) {
  // Seven entries, of which three survive. The number 5 is no array, `[]` has no first item, `[7]`
  // starts with a number and `noSuchKind` is text that names no effect. The third item of the
  // `stroke` entry changes nothing.
  const json entries = json::parse(R"([["dropShadow", {"size": 9}], 5, [], [7], ["noSuchKind"], ["satin"],
                                       ["stroke", {"size": 4}, "ignored"]])");
  const StylePreset p = style_preset_from_effects("P", entries, false);
  // Skipped entries leave no gap: satin was sixth in the input and is now at index 1.
  ASSERT_EQ(p.effects.size(), 3u);
  EXPECT_EQ(std::get<doc::DropShadow>(p.effects[0]).size, 9.0f);
  EXPECT_EQ(p.effects[1], *doc::effect_from_params("satin", json()));  // one item: every key its default
  EXPECT_EQ(std::get<doc::StrokeFx>(p.effects[2]).size, 4.0f);
  EXPECT_EQ(p.name, "P");
  EXPECT_FALSE(p.blend);
  EXPECT_FALSE(p.fill_opacity);
  // Input that is no array (null, an object, a bare string) gives a preset without effects instead
  // of an error.
  for (const json& other : {json(), json::object({{"a", 1}}), json("dropShadow")})
    EXPECT_TRUE(style_preset_from_effects("X", other, true).effects.empty()) << other.dump();
  // The last argument alone sets the fill opacity to 0, even when there are no effects; with false
  // it stays unset, as checked above.
  EXPECT_EQ(style_preset_from_effects("X", json(), true).fill_opacity, 0.0f);
}

TEST(StylePresetSummary, NamesRoundingAndNulls) {
  StylePreset p =
      style_preset_from_effects("S", json::parse(R"([["bevelEmboss"], ["colorOverlay"]])"), false);
  // Unset blend and fill opacity appear as explicit nulls, so the four keys are present either
  // way.
  EXPECT_EQ(style_preset_summary(p), json::parse(R"({"blend": null, "effects": ["Bevel & Emboss", "Color Overlay"],
                                                      "fillOpacity": null, "name": "S"})"));
  // Fractions become whole percents, with halves rounded up: 0.125 is 12.5 percent and gives 13,
  // where rounding half to even would give 12.
  const std::pair<float, double> fills[] = {{0.5f, 50.0}, {0.125f, 13.0}, {0.545f, 55.0}, {0.0f, 0.0}, {1.0f, 100.0}};
  for (const auto& [fill, percent] : fills) {
    p.fill_opacity = fill;
    const json s = style_preset_summary(p);
    // Checked apart from the value because `get<double>` would also convert an integer 50 without
    // complaint.
    EXPECT_TRUE(s["fillOpacity"].is_number_float()) << fill;
    EXPECT_EQ(s["fillOpacity"].get<double>(), percent) << fill;
  }
  // JSON has no number for infinity, so it is reported as null, just like an unset value.
  p.fill_opacity = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(style_preset_summary(p)["fillOpacity"].is_null());
  // The summary carries display names, which can differ from the enumerator, as with the "(Add)"
  // suffix.
  const std::pair<color::BlendMode, const char*> blends[] = {{color::BlendMode::LinearDodge, "Linear Dodge (Add)"},
                                                             {color::BlendMode::PassThrough, "Pass Through"},
                                                             {color::BlendMode::Luminosity, "Luminosity"}};
  for (const auto& [mode, name] : blends) {
    p.blend = mode;
    EXPECT_EQ(style_preset_summary(p)["blend"], name);
  }
}

TEST(BuiltinStyles, GroupsCountsAndOrder) {
  const std::vector<StyleGroup> groups = builtin_style_groups();
  ASSERT_EQ(groups.size(), 3u);
  const std::pair<const char*, size_t> shape[] = {{"Basics", 8}, {"Text Effects", 7}, {"Buttons", 6}};
  size_t effects = 0;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(groups[i].name, shape[i].first);
    EXPECT_EQ(groups[i].items.size(), shape[i].second);
    for (const StylePreset& p : groups[i].items) {
      effects += p.effects.size();
      EXPECT_FALSE(p.blend) << p.name;
      // Compares two booleans, so it fails both when Hollow lacks a fill opacity and when another
      // preset has one.
      EXPECT_EQ(p.fill_opacity.has_value(), p.name == "Hollow") << p.name;
    }
  }
  // Summed over all 21 presets (8 + 7 + 6), so an effect lost from a style that no other check
  // looks at still shows up here.
  EXPECT_EQ(effects, 44u);
  EXPECT_EQ(groups[0].items.front().name, "Default Style (None)");
  EXPECT_TRUE(groups[0].items.front().effects.empty());
  EXPECT_EQ(groups[2].items.back().name, "Satin Plum");

  const StylePreset& glass = builtin(groups, "Glass");
  ASSERT_EQ(glass.effects.size(), 4u);
  // Takes each variant index from a default-made effect, so the check does not depend on the order
  // of the variant's alternatives. The order of the effects within the preset does matter.
  const size_t kinds[] = {doc::Effect(doc::GradientOverlay{}).index(), doc::Effect(doc::InnerGlow{}).index(),
                          doc::Effect(doc::Bevel{}).index(), doc::Effect(doc::DropShadow{}).index()};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(glass.effects[i].index(), kinds[i]);
  EXPECT_EQ(std::get<doc::InnerGlow>(glass.effects[1]).common.blend, color::BlendMode::Screen);
  EXPECT_FLOAT_EQ(std::get<doc::InnerGlow>(glass.effects[1]).common.opacity, 0.45f);

  // Two calls give equal, independent lists.
  std::vector<StyleGroup> other = builtin_style_groups();
  // If the calls shared one list, clearing it here would leave 0 items in the next call's result
  // instead of 8.
  other[0].items.clear();
  EXPECT_EQ(builtin_style_groups()[0].items.size(), 8u);
}

TEST(BuiltinStyles, FullValuesOfOneStyleOfEachKind) {
  const std::vector<StyleGroup> groups = builtin_style_groups();
  // `at` and `std::get` throw on a missing effect or a different kind, so a changed table fails
  // the test instead of reading a wrong object.
  const auto& drop = std::get<doc::DropShadow>(builtin(groups, "Drop Shadow").effects.at(0));
  EXPECT_EQ(drop.common.blend, color::BlendMode::Multiply);
  EXPECT_FLOAT_EQ(drop.common.opacity, 0.6f);
  EXPECT_EQ(drop.color, rgb8(0, 0, 0));
  EXPECT_EQ(drop.angle, 120.0f);
  EXPECT_TRUE(drop.use_global_light);
  EXPECT_EQ(drop.distance, 6.0f);
  EXPECT_EQ(drop.size, 8.0f);
  EXPECT_TRUE(drop.knocks_out);
  EXPECT_FALSE(std::get<doc::InnerShadow>(builtin(groups, "Inner Shadow").effects.at(0)).knocks_out);

  const auto& glow = std::get<doc::OuterGlow>(builtin(groups, "Outer Glow").effects.at(0));
  EXPECT_EQ(glow.common.blend, color::BlendMode::Screen);
  EXPECT_EQ(std::get<vector::FxPaint::Color>(glow.paint.value).color, rgb8(0xff, 0xe9, 0xa8));
  EXPECT_FLOAT_EQ(glow.range, 0.5f);
  EXPECT_EQ(glow.source, doc::GlowSource::Edge);
  // The inner glow of Glass uses Screen, so the blend mode differs between styles even for the
  // same kind of effect.
  EXPECT_EQ(std::get<doc::InnerGlow>(builtin(groups, "Neon Blue").effects.at(1)).common.blend, color::BlendMode::Normal);

  const auto& gradient = std::get<doc::GradientOverlay>(builtin(groups, "Chrome").effects.at(0));
  ASSERT_EQ(gradient.gradient.stops.size(), 2u);
  EXPECT_EQ(gradient.gradient.stops[0].color, rgb8(0x3a, 0x3f, 0x47));
  EXPECT_EQ(gradient.gradient.stops[1].location, 1.0f);
  EXPECT_EQ(gradient.gradient.scale, 1.0f);

  const auto& emboss = std::get<doc::Bevel>(builtin(groups, "Emboss").effects.at(0));
  EXPECT_EQ(emboss.style, doc::BevelStyle::Emboss);
  EXPECT_FLOAT_EQ(emboss.depth, 1.2f);
  EXPECT_EQ(emboss.highlight.blend, color::BlendMode::Screen);
  EXPECT_FALSE(emboss.contour);
  EXPECT_FALSE(emboss.texture);
  // Columns are preset name, position of the bevel among the preset's effects, depth and soften.
  // In Chrome, for example, the bevel is at 1 because the gradient overlay comes first.
  const std::tuple<const char*, size_t, float, float> bevels[] = {
      {"Chrome", 1, 2.5f, 1}, {"Gold", 1, 1.8f, 0}, {"Glass", 2, 1.0f, 4}, {"Gel Green", 2, 1.5f, 6},
      {"Satin Plum", 2, 0.8f, 0}, {"Pill Red", 1, 1.2f, 0}};
  for (const auto& [name, index, depth, soften] : bevels) {
    const auto& b = std::get<doc::Bevel>(builtin(groups, name).effects.at(index));
    // Depths such as 1.8 have no exact float form, so they are compared within a few units in the
    // last place; the soften values are whole numbers and are compared exactly.
    EXPECT_FLOAT_EQ(b.depth, depth) << name;
    EXPECT_EQ(b.soften, soften) << name;
  }

  const auto& hollow = builtin(groups, "Hollow");
  const auto& stroke = std::get<doc::StrokeFx>(hollow.effects.at(0));
  EXPECT_EQ(stroke.position, doc::StrokePosition::Inside);
  EXPECT_EQ(stroke.size, 2.0f);
  EXPECT_EQ(std::get<vector::FxPaint::Color>(stroke.paint.value).color, rgb8(0x22, 0x22, 0x22));
  // A fill opacity of zero must come out as the number 0.0, not as the null that stands for an
  // unset one.
  EXPECT_EQ(style_preset_summary(hollow)["fillOpacity"], 0.0);

  const auto& press = std::get<doc::DropShadow>(builtin(groups, "Letterpress").effects.at(2));
  EXPECT_EQ(press.common.blend, color::BlendMode::Screen);
  EXPECT_EQ(press.color, rgb8(255, 255, 255));
  EXPECT_EQ(press.size, 0.0f);
  EXPECT_EQ(press.angle, 90.0f);
  const auto& comic = std::get<doc::DropShadow>(builtin(groups, "Comic Outline").effects.at(2));
  EXPECT_EQ(comic.common.opacity, 1.0f);
  EXPECT_EQ(comic.angle, 135.0f);

  const auto& satin = std::get<doc::Satin>(builtin(groups, "Satin Plum").effects.at(1));
  EXPECT_FLOAT_EQ(satin.common.opacity, 0.55f);
  EXPECT_EQ(satin.color, rgb8(0x1b, 0x04, 0x20));
  EXPECT_EQ(satin.distance, 14.0f);
  EXPECT_EQ(satin.size, 18.0f);
  EXPECT_TRUE(satin.invert);

  // The same values through the layer-style reader give the same effect.
  EXPECT_EQ(builtin(groups, "Soft Shadow").effects.at(0),
            *doc::effect_from_params("dropShadow", {{"distance", 2}, {"size", 16}, {"opacity", 45}}));
}

}  // namespace
}  // namespace qv::presets::style_presets_test
