/*
 * Checks how fills and gradients are read from JSON and written back, down to the indentation and
 * the order of the keys. A fill is an object whose single key names its variant, and the tests
 * cover the data of a variant both alone and inside that wrapper. One long text serves both
 * purposes, once as it stands and once with its nesting removed. The remaining tests cover
 * defaults of short forms and the texts of refusals, including inputs on which two different
 * outcomes are expected.
 */
#include "format/paint.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::paint_test {
namespace {

using test::check_cases;

// Whole numbers are enough here, because this colour is spliced into inputs of the error cases and
// is not compared with written output.
const std::string kRed = R"({"mode": "Rgb", "c": [1, 0, 0, 0], "alpha": 1})";

// The gradient data as it appears nested under its variant key, which is why the lines after the
// first are indented one step deeper than a top-level object and the closing brace has two spaces
// before it. The text is compared character for character with written output, so key order,
// spacing and the ".0" endings all matter.
const char* const kGradientData =
    "{\n    \"stops\": [\n      [\n        0.0,\n        {\n          \"mode\": \"Rgb\",\n          \"c\": [\n"
    "            1.0,\n            0.0,\n            0.0,\n            0.0\n          ],\n"
    "          \"alpha\": 1.0\n        }\n      ]\n    ],\n    \"angle\": 90.0,\n    \"scale\": 100.0,\n"
    "    \"style\": \"Radial\",\n    \"reverse\": false,\n    \"opacity_stops\": [\n      [\n        0.0,\n"
    "        1.0\n      ],\n      [\n        1.0,\n        0.25\n      ]\n    ],\n    \"midpoints\": [\n"
    "      0.5\n    ],\n    \"offset\": [\n      -10.0,\n      0.0\n    ],\n    \"dither\": true,\n"
    "    \"align\": false\n  }";

TEST(PaintRecords, RecordForms) {
  // The variant data alone, at the top level of the text.
  std::string gradient = kGradientData;
  // Takes two spaces from the start of every line after the first, so four spaces before "stops"
  // become two and the closing brace ends at the margin. The search resumes one past the newline
  // just handled; resuming at the newline itself would match a deeper line again and strip all its
  // indentation.
  for (size_t at = gradient.find("\n  "); at != std::string::npos; at = gradient.find("\n  ", at + 1))
    gradient.erase(at + 1, 2);
  test::check_record_forms<FillGradientCodec>(gradient);
  test::check_record_forms<FillPatternCodec>(
      "{\n  \"name\": \"Bubbles\",\n  \"scale\": 100.0,\n  \"id\": \"p1\",\n  \"angle\": 0.0,\n  \"link\": true,\n"
      "  \"phase\": [\n    0.0,\n    3.5\n  ]\n}");
  // This gradient is a record of its own with eight members in a different order from the fill's
  // gradient data, and it has neither midpoints nor dither.
  test::check_record_forms<GradientCodec>(
      "{\n  \"stops\": [],\n  \"opacity_stops\": [],\n  \"style\": \"Diamond\",\n  \"angle\": -45.0,\n"
      "  \"scale\": 1.0,\n  \"reverse\": true,\n  \"align\": true,\n  \"offset\": [\n    0.0,\n    0.0\n  ]\n}");
}

TEST(PaintRecords, FillWrittenForms) {
  // The members of the colour stand directly under "Solid", with no member name in between. The
  // integers given here are stored as floats and come out as 1.0 and 0.0.
  const std::string solid = test::written<FillCodec>(vector::Fill(vector::Fill::Solid{{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}}));
  EXPECT_EQ(solid,
            "{\n  \"Solid\": {\n    \"mode\": \"Rgb\",\n    \"c\": [\n      1.0,\n      0.0,\n      0.0,\n      0.0\n"
            "    ],\n    \"alpha\": 1.0\n  }\n}");
  const std::string gradient = "{\n  \"Gradient\": " + std::string(kGradientData) + "\n}";
  for (const std::string& text : {solid, gradient}) {
    // Both texts are read along every path in kPaths and must be written back unchanged, so the
    // way of reading must leave no trace in the value.
    for (base::ReadPath path : test::kPaths) {
      const nlohmann::json v = nlohmann::json::parse(text);
      // The reader is given the address of the parsed value, which therefore has to stay alive
      // during the read.
      auto fill = FillCodec::read({&v, path});
      ASSERT_TRUE(fill) << fill.error();
      EXPECT_EQ(test::written<FillCodec>(*fill), text);
    }
  }
  // Defaults of an object that names only the required members; written back with every key.
  const nlohmann::json short_form = nlohmann::json::parse(
      R"({"Gradient": {"stops": [], "angle": 90, "scale": 100, "style": "Linear", "reverse": false}})");
  auto g = FillCodec::read(base::tree_value(short_form));
  ASSERT_TRUE(g) << g.error();
  // std::get throws if the fill holds another variant, so this line also checks that the key
  // selected the gradient.
  const auto& data = std::get<vector::Fill::Gradient>(g->value);
  // Align is the one flag here that defaults to true; dither defaults to false and the lists to
  // empty.
  EXPECT_TRUE(data.opacity_stops.empty() && data.midpoints.empty() && !data.dither && data.align);
  EXPECT_EQ(data.offset, (vector::Vec2f{0, 0}));
  const std::string rewritten = test::written<FillCodec>(*g);
  for (const char* key : {"\"opacity_stops\": []", "\"midpoints\": []", "\"dither\": false", "\"align\": true"})
    EXPECT_NE(rewritten.find(key), std::string::npos) << key;
  const nlohmann::json pattern = nlohmann::json::parse(R"({"Pattern": {"name": "Dots", "scale": 50}})");
  // This read goes through buffered content where the gradient above used the tree form. Two
  // members are given, and the expected value spells out the other four: an empty id, angle 0,
  // link on and a phase of zero.
  auto p = FillCodec::read(base::BufferedContent(pattern));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(std::get<vector::Fill::Pattern>(p->value), (vector::Fill::Pattern{"Dots", 50, "", 0, true, {0, 0}}));
}

TEST(PaintRecords, FillErrorTexts) {
  // A bare name is refused for all three variants, but in two wordings: Solid wraps a single
  // value, while the others have named members. For gradient data given as an array, two outcomes
  // are expected. One refuses any sequence; the other accepts five elements, since the last five
  // of the ten have defaults, stops at length 3 where the required style is missing, and refuses
  // an eleventh element.
  check_cases<FillCodec>({
      {R"("Solid")", "invalid type: unit variant, expected newtype variant"},
      {R"("Gradient")", "invalid type: unit variant, expected struct variant"},
      {R"("Pattern")", "invalid type: unit variant, expected struct variant"},
      {R"({"Solid": )" + kRed + R"(, "Gradient": {}})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"solid": )" + kRed + "}", "unknown variant `solid`, expected one of `Solid`, `Gradient`, `Pattern`"},
      {"[]", "invalid type: sequence, expected string or map"},
      {R"({"Solid": null})", "invalid type: null, expected struct Color"},
      {R"({"Gradient": [[], 0, 100, "Radial", true]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"Gradient": [[], 0, 100]})", "invalid type: sequence, expected struct variant",
       "invalid length 3, expected struct variant Fill::Gradient with 10 elements"},
      {R"({"Gradient": [[], 0, 100, "Radial", true, [], [], [0, 0], false, true, 1]})",
       "invalid type: sequence, expected struct variant", "invalid length 11, expected 10 elements in sequence"},
      {R"({"Gradient": {"scale": 1, "style": "Linear", "reverse": true}})", "missing field `stops`"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "reverse": true}})", "missing field `style`"},
      {R"({"Pattern": {"name": "x"}})", "missing field `scale`"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": "linear", "reverse": true}})",
       "unknown variant `linear`, expected one of `Linear`, `Radial`, `Angle`, `Reflected`, `Diamond`"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": {"Diamond": null}, "reverse": true}})", "ok"},
      {R"({"Gradient": {"stops": [[0.5]], "angle": 0, "scale": 1, "style": "Linear", "reverse": true}})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"Gradient": {"stops": [[0, )" + kRed + R"(, 1]], "angle": 0, "scale": 1, "style": "Linear", "reverse": true}})",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
      {R"({"Gradient": {"stops": [5], "angle": 0, "scale": 1, "style": "Linear", "reverse": true}})",
       "invalid type: integer `5`, expected a tuple of size 2"},
      {R"({"Gradient": {"stops": [], "angle": "90", "scale": 1, "style": "Linear", "reverse": true}})",
       "invalid type: string \"90\", expected f32"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": "Linear", "reverse": true, "opacity_stops": null}})",
       "invalid type: null, expected a sequence"},
      {R"({"Gradient": {"stops": [], "angle": 0, "scale": 1, "style": "Linear", "reverse": true, "opacity_stops": [["0.5", 1]]}})",
       "invalid type: string \"0.5\", expected f32"},
      {R"({"Pattern": {"name": "x", "scale": 1, "phase": [1]}})", "invalid length 1, expected a tuple of size 2"},
  });
  // A key the text repeats counts with its later value.
  const nlohmann::json twice = nlohmann::json::parse(R"({"Pattern": {"name": "x", "scale": 1, "scale": 2}})");
  // The scale is 2 because nlohmann::json keeps a single value per key and the later one replaces
  // the earlier.
  EXPECT_EQ(std::get<vector::Fill::Pattern>(FillCodec::read(base::tree_value(twice))->value).scale, 2.0f);
}

TEST(PaintRecords, EffectGradientTexts) {
  // The offset is required in this record, although the gradient data of a fill defaults it to
  // zero. As the last of eight members, it is also what the array of seven lacks.
  check_cases<GradientCodec>({
      {R"({"stops": [], "opacity_stops": [], "style": "Linear", "angle": 0, "scale": 1, "reverse": false, "align": true})",
       "missing field `offset`"},
      {R"([[], [], "Linear", 0, 1, false, true])", "invalid length 7, expected struct Gradient with 8 elements"},
  });
}

}  // namespace
}  // namespace qv::format::paint_test
