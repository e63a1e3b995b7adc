// Brush settings from JSON: defaults, both forms, the exact refusals on both paths, and that what the
// writer gives reads back equal.
#include "paint/brush_settings_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <limits>
#include <string>

#include "paint/brush_state.hpp"

namespace qv::paint::brush_settings_json_test {
namespace {

using nlohmann::json;

// The value reader's error, or "" when the read succeeds.
std::string value_error(std::string_view text) {
  // json::parse settles the syntax first, so an error from here concerns only the meaning of a
  // value and carries no position.
  auto r = brush_settings_from_value(json::parse(text));
  return r ? std::string() : r.error();
}
// The same probe for the reader that works on the text directly; text() gives the message followed
// by its line and column.
std::string text_error(std::string_view text) {
  auto r = json_parse_brush_settings(text);
  return r ? std::string() : r.error().text();
}

TEST(BrushSettingsJson, EmptyFormsGiveTheDefaults) {
  // An empty object, an empty array and an object with only an unknown member all leave each field
  // at its default. Unknown members are skipped whatever they contain.
  for (const char* text : {"{}", "[]", R"({"unknown": [1, {"x": null}]})"}) {
    auto v = brush_settings_from_value(json::parse(text));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, BrushSettings{}) << text;
    auto t = json_parse_brush_settings(text);
    ASSERT_TRUE(t) << t.error().text();
    EXPECT_EQ(*t, BrushSettings{}) << text;
  }
  const BrushSettings d;
  EXPECT_EQ(d.size, 20.0f);
  EXPECT_EQ(d.spacing, 0.1f);
  EXPECT_EQ(d.dual_brush.spacing, 0.25f);
  EXPECT_EQ(d.texture.pattern.procedural, (ProceduralPattern{"paper", 128, 1}));
}

TEST(BrushSettingsJson, ReadsMembersAndArrayElements) {
  // An array assigns its elements to the fields in declaration order, and the fields past its end
  // keep their defaults, as spacing does here.
  auto a = brush_settings_from_value(json::parse("[35, 0.5]"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 35.0f);
  EXPECT_EQ(a->hardness, 0.5f);
  EXPECT_EQ(a->spacing, 0.1f);

  // One text mixes the accepted forms: the snake_case spelling of a camelCase key, an enumeration
  // written as an object with a null member, and sections given as arrays or as partial objects.
  auto b = json_parse_brush_settings(R"({"size": 12, "pressure_size": false, "mode": {"Screen": null},
    "seed": 7, "opacity": 5, "tip": {"round": null}, "shapeDynamics": {"size": {"control": "penPressure"}},
    "scattering": [true, {"jitter": 0.5}], "dualBrush": {"mode": "overlay"},
    "texture": {"pattern": {"procedural": ["canvas", 32, 5]}, "mode": "linearHeight"}})");
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->size, 12.0f);
  EXPECT_FALSE(b->pressure_size);
  EXPECT_EQ(b->mode, color::BlendMode::Screen);
  EXPECT_EQ(b->seed, 7u);
  EXPECT_EQ(b->opacity, 5.0f);  // ranges belong to the painting, not the reader
  EXPECT_EQ(b->shape_dynamics.size.control, "penPressure");
  EXPECT_TRUE(b->scattering.enabled);
  EXPECT_EQ(b->scattering.scatter.jitter, 0.5f);
  EXPECT_EQ(b->dual_brush.mode, "overlay");
  EXPECT_EQ(b->texture.mode, "linearHeight");
  EXPECT_EQ(b->texture.pattern.procedural, (ProceduralPattern{"canvas", 32, 5}));

  // Samples given as an array of numbers are fractions of full scale, so 1 is stored as 65535.
  auto tile = brush_settings_from_value(json::parse(R"({"tip": {"sampled": {"width": 2, "height": 1, "data": [0, 1]}}})"));
  ASSERT_TRUE(tile) << tile.error();
  ASSERT_TRUE(tile->tip.sampled);
  EXPECT_EQ(tile->tip.sampled->data, (std::vector<uint16_t>{0, 65535}));
}

// Refusals that read the same from a parsed value and from text (the text adds the position).
TEST(BrushSettingsJson, RefusalsOnBothPaths) {
  // The type is checked before the range: 7.0 is the wrong type for an integer field, whereas -1
  // is an integer out of range. The limits are probed from just outside: 4294967296 is 2^32, one
  // more than a u32 holds, and 1e39 exceeds the largest float.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"seed": 7.0})", "invalid type: floating point `7.0`, expected u64"},
      {R"({"seed": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"angle": 3, "seed": "x"})", "invalid type: string \"x\", expected u64"},
      {R"({"size": "12"})", "invalid type: string \"12\", expected f32"},
      {R"({"size": null})", "invalid type: null, expected f32"},
      {R"({"size": 1e39})", "invalid value: floating point `1e+39`, expected f32"},
      {R"({"color": [1, 0, 0]})", "invalid length 3, expected an array of length 4"},
      {R"({"color": "red"})", "invalid type: string \"red\", expected an array of length 4"},
      {R"({"mode": "multiply"})",
       "unknown variant `multiply`, expected one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, `Multiply`, "
       "`ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, "
       "`LighterColor`, `Overlay`, `SoftLight`, `HardLight`, `VividLight`, `LinearLight`, `PinLight`, "
       "`HardMix`, `Difference`, `Exclusion`, `Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, "
       "`Luminosity`"},
      {R"({"tip": "Round"})", "unknown variant `Round`, expected `round` or `sampled`"},
      {R"({"shapeDynamics": null})", "invalid type: null, expected struct ShapeDynamics"},
      {R"({"scattering": {"count": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"scattering": {"count": 2.0}})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"scattering": {"count": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"scattering": {"scatter": 0.5}})", "invalid type: floating point `0.5`, expected struct Dynamic"},
      {R"({"shapeDynamics": {"size": {"control": "PenPressure"}}})",
       "unknown variant `PenPressure`, expected one of `off`, `fade`, `penPressure`, `penTilt`, "
       "`stylusWheel`, `rotation`, `initialDirection`, `direction`"},
      {R"({"dualBrush": {"mode": "Overlay"}})",
       "unknown variant `Overlay`, expected one of `multiply`, `subtract`, `darken`, `overlay`, `colorDodge`, "
       "`colorBurn`, `linearBurn`, `hardMix`, `linearHeight`, `height`"},
      {R"({"texture": {"pattern": {"Tile": {}}}})", "unknown variant `Tile`, expected `procedural` or `tile`"},
      {R"({"texture": {"eachTip": "yes"}})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"tip": {"sampled": {"width": 2, "height": 2, "data": [0]}}})", "tile data has 1 samples, expected 2×2"},
      {R"({"shapeDynamics": {"size": {"control": {"fade": 1}}}})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& [text, message] : cases) {
    // Both readers must give the same wording. The text reader's message is cut at " at line "
    // before the comparison, and the position is then checked for separately.
    EXPECT_EQ(value_error(text), message) << text;
    const std::string t = text_error(text);
    EXPECT_EQ(t.substr(0, t.find(" at line ")), message) << text;
    EXPECT_NE(t.find(" at line 1 column "), std::string::npos) << t;
  }
  // Variants named without the data they need.
  EXPECT_NE(value_error(R"({"tip": "sampled"})").find("invalid type: unit variant"), std::string::npos);
  EXPECT_NE(value_error(R"({"texture": {"pattern": "procedural"}})").find("invalid type: unit variant"),
            std::string::npos);
}

// Where the paths differ: a parsed object holds each key once in byte order, text keeps document order.
TEST(BrushSettingsJson, PathSpecificRules) {
  // The two spellings are different keys to the JSON parser, so both reach the reader, which maps
  // them to one field and reports it under its main name.
  EXPECT_EQ(value_error(R"({"pressureSize": true, "pressure_size": false})"), "duplicate field `pressureSize`");
  // Column 45 is the end of the second value: the repeat is reported after that value has been
  // read.
  EXPECT_EQ(text_error(R"({"pressureSize": true, "pressure_size": false})"),
            "duplicate field `pressureSize` at line 1 column 45");
  // Only the text reader can notice this one, since json::parse keeps a single entry for a
  // repeated key.
  EXPECT_EQ(text_error(R"({"scattering": {"count": 1, "count": 2}})"), "duplicate field `count` at line 1 column 38");

  // Both members are bad, and the first one visited decides the message. Key order puts "control"
  // before "minimum"; in the text "minimum" comes first.
  EXPECT_EQ(value_error(R"({"shapeDynamics": {"size": {"minimum": null, "control": "bad"}}})").substr(0, 26),
            "unknown variant `bad`, exp");
  EXPECT_EQ(text_error(R"({"shapeDynamics": {"size": {"minimum": null, "control": "bad"}}})"),
            "invalid type: null, expected f32 at line 1 column 43");

  // Every field in order, then one more.
  const std::string long_array =
      R"([20, 1, 0.1, true, 1, 1, true, false, [0, 0, 0, 1], [1, 1, 1, 1], false, "Normal", "round", 0, 1,)"
      R"( false, false, false, {}, {}, {}, {}, {}, {}, {}, false, false, false, 20, {}, false, {}, {}, 0, 0])";
  // Cutting the last four characters, ", 0]", and closing the array again leaves 34 elements, one
  // for each field, which must be accepted. The full string has 35.
  ASSERT_TRUE(json_parse_brush_settings(long_array.substr(0, long_array.size() - 4) + "]"));
  // The value reader knows the length and names it. The text reader stops at the first element it
  // did not expect, so it cannot give a count.
  EXPECT_EQ(value_error(long_array), "invalid length 35, expected fewer elements in array");
  EXPECT_EQ(text_error(long_array).substr(0, 19), "trailing characters");
  EXPECT_EQ(value_error(R"({"color": [1, 0, 0, 1, 0]})"), "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(text_error(R"({"color": [1, 0, 0, 1, 0]})").substr(0, 19), "trailing characters");

  // The procedural pattern as an array is a text form only.
  EXPECT_NE(value_error(R"({"texture": {"pattern": {"procedural": ["canvas", 32, 5]}}})"), "");
  EXPECT_EQ(text_error(R"({"tip": {"round": null, "sampled": {}}})").substr(0, 14), "expected value");
  EXPECT_EQ(value_error(R"({"tip": {"round": null, "sampled": {}}})"),
            "invalid value: map, expected map with a single key");

  // Anything but white space after the complete value is refused; column 4 is the x.
  EXPECT_EQ(text_error("{} x"), "trailing characters at line 1 column 4");
  EXPECT_EQ(text_error(R"({"size": 1,})"), "trailing comma at line 1 column 12");
  // The nesting sits under a member that is otherwise ignored, so the depth limit has to hold
  // while skipping as well.
  const std::string deep = R"({"unknown": )" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(text_error(deep).substr(0, 25), "recursion limit exceeded ");
}

TEST(BrushSettingsJson, WrittenSettingsReadBackEqual) {
  // Fields are changed in many sections, including both tips and the pattern tile, so that a
  // member written under one name and read under another shows up as a difference.
  BrushSettings s;
  s.size = 33.5f;
  s.spacing = 0.3f;
  s.pressure_opacity = true;
  s.color = {0.25f, 0.5f, 0.75f, 1};
  s.mode = color::BlendMode::Luminosity;
  // Width times height must equal the number of samples, here 2 × 2 = 4, or reading the tile back
  // is refused. The values 0 and 65535 cover both ends of the range.
  s.tip.sampled = std::make_shared<const GrayTile>(GrayTile{2, 2, {0, 1000, 65535, 7}});
  s.shape_dynamics.angle = {0.5f, "direction", 40, 0.1f};
  s.scattering.count = 4;
  s.texture.pattern.tile = std::make_shared<const GrayTile>(GrayTile{1, 2, {9, 99}});
  s.texture.mode = "hardMix";
  s.dual_brush.enabled = true;
  s.dual_brush.tip.sampled = std::make_shared<const GrayTile>(GrayTile{1, 1, {123}});
  s.color_dynamics.purity = -2;
  s.transfer.flow.control = "penTilt";
  s.pose.pressure = 0.25f;
  s.smoothing.pulled_string = true;
  s.locks.transfer = true;
  s.mixer.sample_all_layers = true;
  // The largest 64-bit value fails if the seed passes through a double anywhere, as a double
  // cannot hold it exactly.
  s.seed = 0xffffffffffffffffULL;
  // Default settings are included because they use the forms the changed brush does not: a round
  // tip and a procedural pattern.
  for (const BrushSettings& settings : {BrushSettings{}, s}) {
    const json value = brush_settings_to_value(settings);
    ASSERT_FALSE(value.is_null());
    auto from_value = brush_settings_from_value(value);
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, settings);
    // The value's own indented dump is read by the text reader, which crosses the two paths and
    // shows that white space does not matter.
    auto from_text = json_parse_brush_settings(value.dump(2));
    ASSERT_TRUE(from_text) << from_text.error().text();
    EXPECT_EQ(*from_text, settings);
    auto text = brush_settings_to_json_text(settings);
    ASSERT_TRUE(text) << text.error();
    auto from_own_text = json_parse_brush_settings(*text);
    ASSERT_TRUE(from_own_text) << from_own_text.error().text();
    EXPECT_EQ(*from_own_text, settings);
  }
}

TEST(BrushSettingsJson, TextFormIsCompactInDeclarationOrder) {
  BrushSettings s;
  // These numbers pin the float format: the shortest digits that give the same float, an exponent
  // for very large and very small values, and no zero padding in the exponent.
  s.opacity = 0.1f;
  s.size = 1e13f;
  s.hardness = 0.00000015f;
  s.seed = 18446744073709551615ULL;
  const std::string text = brush_settings_to_json_text(s).value();
  // The opening members follow declaration order, unlike the value form, whose object sorts its
  // keys.
  EXPECT_EQ(text.rfind(R"({"size":1e+13,"hardness":1.5e-7,"spacing":0.1,"spacingEnabled":true,"opacity":0.1,)", 0), 0u)
      << text;
  EXPECT_NE(text.find(R"("tip":"round","angle":0.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("pattern":{"procedural":{"style":"paper","size":128,"seed":1}})"), std::string::npos);
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  // The last 28 characters are the seed member and the closing brace, so the seed is written last
  // and in full.
  EXPECT_EQ(text.substr(text.size() - 28), R"("seed":18446744073709551615})");
  // The value form holds the widened float, the text its own shortest form.
  EXPECT_EQ(brush_settings_to_value(s)["opacity"].get<double>(), 0.10000000149011612);

  // A number JSON cannot hold refuses the text instead of writing a null that would not read back.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    // The bad number sits two levels down. The error names only the innermost key, not the path to
    // it.
    BrushSettings b;
    b.shape_dynamics.size.jitter = bad;
    auto t = brush_settings_to_json_text(b);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "cannot save: `jitter` is not a finite number");
  }
}

TEST(BrushSettingsJson, SectionReadersStandAlone) {
  // The section readers follow the same rules as the full reader: missing members take the
  // section's defaults, and an array fills fields in declaration order.
  auto sc = scattering_from_value(json::parse("{}"));
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->count, 1u);
  auto cd = json_parse_color_dynamics("[true, false]");
  ASSERT_TRUE(cd);
  EXPECT_TRUE(cd->enabled);
  EXPECT_FALSE(cd->per_tip);
  // A bare string is not shorthand for a Dynamic, even when it is the name of a valid control.
  EXPECT_EQ(dynamic_from_value("fade").error(), "invalid type: string \"fade\", expected struct Dynamic");
  auto locks = section_locks_from_value(json::parse(R"({"texture": true})"));
  ASSERT_TRUE(locks);
  SectionLocks only_texture;
  only_texture.texture = true;
  EXPECT_EQ(*locks, only_texture);
  // A string in place of the sample array is decoded as base64, and "!" is not in that alphabet.
  // Reading message instead of text() leaves the position out of the comparison.
  EXPECT_EQ(json_parse_gray_tile(R"({"width": 1, "height": 1, "data": "!"})").error().message,
            "invalid base64 in tile data");
}

// Enumerations from text: a name or {"Name": null}; any other value where a name must start, and an
// object of other than one member, is "expected value".
TEST(BrushSettingsJson, EnumerationsFromText) {
  // White space around the name is skipped, and both spellings give the same mode.
  for (const char* text : {" \"Multiply\" ", R"({"Multiply": null})"}) {
    auto m = json_parse_blend_mode(text);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(*m, color::BlendMode::Multiply);
  }
  // The object with two members is refused at column 34, its closing brace, although its first
  // member is a valid mode. Empty text reports column 0, as no character was read.
  const std::pair<const char*, const char*> cases[] = {
      {"4", "expected value at line 1 column 1"},
      {R"({"Multiply": null, "Screen": null})", "expected value at line 1 column 34"},
      {R"({"Multiply": 1})", "invalid type: integer `1`, expected unit at line 1 column 14"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, message] : cases) {
    auto m = json_parse_blend_mode(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error().text(), message) << text;
  }
  EXPECT_EQ(text_error(R"({"tip": 3})"), "expected value at line 1 column 9");
  EXPECT_EQ(text_error(R"({"shapeDynamics": {"size": {"control": true}}})"), "expected value at line 1 column 43");
  // The value reader can see that it holds a boolean and says so, where the text reader above
  // reports only that no name begins there.
  EXPECT_EQ(value_error(R"({"shapeDynamics": {"size": {"control": true}}})"),
            "invalid type: boolean `true`, expected string or map");
}

}  // namespace
}  // namespace qv::paint::brush_settings_json_test
