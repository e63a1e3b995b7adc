// The preset library records: their readers' forms and texts, the whole-or-nothing library record, and
// the writers' round trip through the readers.
#include "presets/library_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/pretty_json_writer.hpp"
#include "format/effects_m.hpp"
#include "presets/store_files.hpp"

namespace qv::presets::library_records_test {
namespace {

using nlohmann::json;

// Gives one comparable string for either outcome: the error text, or "(read)" when the value was
// read. An unexpected success then shows as a text mismatch in EXPECT_EQ instead of a call to
// error() on a result that holds a value.
template <class T>
std::string error_of(const Read<T>& r) {
  return r ? std::string("(read)") : r.error();
}

// A drop shadow's settings as the manifest writes them.
json shadow_value() {
  auto w = base::PrettyJsonWriter::compact();
  format::EffectCodec::write(w, doc::Effect{doc::DropShadow{}});
  // finish() is called on the moved writer, so the writer is spent after this line.
  auto text = std::move(w).finish();
  EXPECT_TRUE(text);
  return json::parse(*text);
}

// Three corners of the unit square, (0,0), (1,0) and (1,1), with both handles on each anchor, so
// the edges are straight. Only `subpaths` is given; the path's other keys are left to the reader's
// defaults.
const json kSquare = json::parse(R"({"subpaths": [{"closed": true, "knots": [
    {"anchor": {"x": 0, "y": 0}, "in_ctrl": {"x": 0, "y": 0}, "out_ctrl": {"x": 0, "y": 0}},
    {"anchor": {"x": 1, "y": 0}, "in_ctrl": {"x": 1, "y": 0}, "out_ctrl": {"x": 1, "y": 0}},
    {"anchor": {"x": 1, "y": 1}, "in_ctrl": {"x": 1, "y": 1}, "out_ctrl": {"x": 1, "y": 1}}]}]})");

TEST(PresetLibraryRecords, StylePresets) {
  const json shadow = shadow_value();
  // The object form with every field set, plus an unknown key. A successful read therefore also
  // shows that unknown keys are skipped rather than refused.
  auto full = style_presets_from_value(json::array({json{{"name", "S"},
                                                         {"effects", json::array({shadow})},
                                                         {"blend", "Multiply"},
                                                         {"fill_opacity", 50},
                                                         {"comment", "skipped"}}}));
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->size(), 1u);
  EXPECT_EQ((*full)[0].effects.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<doc::DropShadow>((*full)[0].effects[0]));
  EXPECT_EQ((*full)[0].blend, color::BlendMode::Multiply);
  // The integer 50 is taken as a float and kept as it stands, with no scaling to 0..1.
  EXPECT_EQ((*full)[0].fill_opacity, 50.0f);

  // An array is read by position: name, effects, blend, fill_opacity. The last two may be left out
  // and stay unset, while ["Only"] below fails because effects has no default.
  auto bare = style_presets_from_value(json::parse(R"([["Bare", []]])"));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE((*bare)[0].effects.empty());
  EXPECT_FALSE((*bare)[0].blend);
  EXPECT_FALSE((*bare)[0].fill_opacity);
  // For an optional field, an explicit null reads the same as a missing key.
  auto null_blend = style_presets_from_value(json::parse(R"([{"name": "N", "effects": [], "blend": null}])"));
  ASSERT_TRUE(null_blend);
  EXPECT_FALSE((*null_blend)[0].blend);

  // An effect is a map whose single key names its kind. Adding "Stroke" beside the shadow's own
  // key gives two keys, which the reader refuses instead of picking one.
  json two_kinds = shadow;
  two_kinds["Stroke"] = json::object();
  // Each row pairs a value with the start of its error text. Together they cover arrays that are
  // too short, wrong types, wrong letter case in a blend name, effects with zero or two keys, a
  // bare effect name without settings, and a required key left out.
  const struct {
    json value;
    std::string error;
  } bad[] = {
      {json::parse(R"([["Only"]])"), "invalid length 1, expected struct StylePreset with 4 elements"},
      {json::parse(R"([{"name": "S", "effects": [], "fill_opacity": "50"}])"),
       "invalid type: string \"50\", expected f32"},
      {json::parse(R"([{"name": "S", "effects": [], "blend": "multiply"}])"),
       "unknown variant `multiply`, expected one of `PassThrough`"},
      {json::array({json{{"name", "S"}, {"effects", json::array({two_kinds})}}}),
       "invalid value: map, expected map with a single key"},
      {json::parse(R"([{"name": "S", "effects": [{}]}])"), "invalid value: map, expected map with a single key"},
      {json::parse(R"([{"name": "S", "effects": [5]}])"), "invalid type: integer `5`, expected string or map"},
      {json::parse(R"([{"name": "S", "effects": ["DropShadow"]}])"),
       "invalid type: unit variant, expected newtype variant"},
      {json::parse(R"([{"name": "S"}])"), "missing field `effects`"},
  };
  for (const auto& c : bad) {
    // Only as many characters as the expected text has are compared, because some messages run on,
    // such as the list of accepted blend names. An error shorter than expected still fails, since
    // substr then returns all of it.
    const std::string error = error_of(style_presets_from_value(c.value));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.value.dump();
  }
}

TEST(PresetLibraryRecords, GroupsToolPresetsAndShapes) {
  // The first group is an object with an unknown key, the second an array read by position. Both
  // forms may be mixed in one list.
  auto patterns = pattern_groups_from_value(json::parse(R"([{"name": "P", "items": ["a", "b"], "x": [1]},
                                                            ["Q", []]])"));
  ASSERT_TRUE(patterns) << patterns.error();
  EXPECT_EQ(*patterns, (std::vector<PatternGroup>{{"P", {"a", "b"}}, {"Q", {}}}));
  // One wrong item fails the entire list; the good "a" before it is not returned.
  EXPECT_EQ(error_of(pattern_groups_from_value(json::parse(R"([{"name": "P", "items": ["a", 2]}])"))),
            "invalid type: integer `2`, expected a string");
  // The same omission is worded by form: an object reports the missing field by name, an array
  // reports its length.
  EXPECT_EQ(error_of(pattern_groups_from_value(json::parse(R"([{"name": "P"}])"))), "missing field `items`");
  EXPECT_EQ(error_of(pattern_groups_from_value(json::parse(R"([["P"]])"))),
            "invalid length 1, expected struct Group with 2 elements");

  // `options` holds any JSON value. It is left out by name in the first record, set to 5 in the
  // second and left out by position in the third; both omissions read as null.
  auto tools = tool_presets_from_value(json::parse(R"([{"name": "A", "tool": "brush"},
                                                       {"name": "B", "tool": "brush", "options": 5},
                                                       ["C", "eraser"]])"));
  ASSERT_TRUE(tools) << tools.error();
  EXPECT_TRUE((*tools)[0].options.get().is_null());
  EXPECT_EQ((*tools)[1].options.get(), json(5));
  EXPECT_TRUE((*tools)[2].options.get().is_null());
  EXPECT_EQ((*tools)[2].tool, "eraser");
  // The text asks for 3 elements although the two-element ["C", "eraser"] was accepted above: only
  // options may be left off the end, and here the tool is missing as well.
  EXPECT_EQ(error_of(tool_presets_from_value(json::parse(R"([["C"]])"))),
            "invalid length 1, expected struct ToolPreset with 3 elements");

  // nlohmann::json turns a brace list of string-keyed pairs into an object and other lists into an
  // array. The extra brace level around the shape is what makes `items` an array of one object.
  auto shapes = shape_groups_from_value(json::array({json{{"name", "G"}, {"items", {{{"name", "Sq"}, {"path", kSquare}}}}}}));
  ASSERT_TRUE(shapes) << shapes.error();
  ASSERT_EQ((*shapes)[0].items.size(), 1u);
  EXPECT_EQ((*shapes)[0].items[0].path.subpaths[0].knots.size(), 3u);
  EXPECT_EQ(error_of(shape_presets_from_value(json::parse(R"([["Sq"]])"))),
            "invalid length 1, expected struct ShapePreset with 2 elements");
  // An empty map is not taken as an empty list.
  EXPECT_EQ(error_of(string_list_from_value(json::object())), "invalid type: map, expected a sequence");
}

TEST(PresetLibraryRecords, CustomShapesWriteWhatReadsBack) {
  // No shapes must give an empty array, not null.
  auto empty = custom_shapes_to_value({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, json::array());

  auto read = custom_shapes_from_value(json::array({json{{"name", "Sq"}, {"path", kSquare}}}));
  ASSERT_TRUE(read) << read.error();
  auto written = custom_shapes_to_value(*read);
  ASSERT_TRUE(written) << written.error();
  ASSERT_EQ(written->size(), 1u);
  // Just name and path are written for a shape.
  EXPECT_EQ((*written)[0].size(), 2u);
  EXPECT_EQ((*written)[0]["path"].size(), 3u);  // subpaths, fill_rule, inverted
  // The second read is compared with the first, not the JSON with its input, because the writer
  // also puts out keys that kSquare leaves to their defaults.
  auto again = custom_shapes_from_value(*written);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *read);

  // A coordinate that is not finite has no JSON form: the whole list is refused, not written as null.
  std::vector<CustomShape> bad = *read;
  // One coordinate of a copy is spoiled and the rest stays valid, so the refusal can come only
  // from this value.
  bad[0].path.subpaths[0].knots[1].anchor.x = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(custom_shapes_to_value(bad));
}

TEST(PresetLibraryRecords, LibrariesAreReadWholeOrNotAtAll) {
  // An empty object is a valid record in which each member stays unset, which is not the same as
  // holding an empty list.
  auto none = preset_libraries_from_value(json::object());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->gradients || none->gradient || none->styles || none->shapes || none->pattern_groups ||
               none->tool_presets || none->custom_shapes);

  // An empty list is kept as present, while null leaves the member unset. Code that tests only for
  // emptiness would lose this difference.
  auto tools_only = preset_libraries_from_value(json::parse(R"({"tool_presets": [], "styles": null})"));
  ASSERT_TRUE(tools_only);
  EXPECT_TRUE(tools_only->tool_presets && tools_only->tool_presets->empty());
  EXPECT_FALSE(tools_only->styles);

  // By position, index 2 is styles and index 4 is pattern_groups. The array ends there, so
  // custom_shapes, which is not reached, stays unset without an error.
  auto by_position = preset_libraries_from_value(json::parse(R"([null, null, [], null, [["P", ["id"]]]])"));
  ASSERT_TRUE(by_position) << by_position.error();
  EXPECT_TRUE(by_position->styles && by_position->styles->empty());
  ASSERT_TRUE(by_position->pattern_groups);
  EXPECT_EQ((*by_position->pattern_groups)[0].items, std::vector<std::string>{"id"});
  EXPECT_FALSE(by_position->custom_shapes);

  // One bad style deep inside fails the record, the good lists beside it included.
  json two_kinds = shadow_value();
  two_kinds["Stroke"] = json::object();
  // The fault sits at styles[0].items[0].effects[0], beside a tool preset that is valid by itself.
  const json bad = {{"tool_presets", json::array({json{{"name", "A"}, {"tool", "brush"}}})},
                    {"styles", json::array({json{{"name", "G"},
                                                 {"items", json::array({json{{"name", "S"},
                                                                              {"effects", json::array({two_kinds})}}})}}})}};
  // The innermost error comes out unchanged, with no path or list name put in front.
  EXPECT_EQ(error_of(preset_libraries_from_value(bad)), "invalid value: map, expected map with a single key");
}

TEST(PresetLibraryRecords, GradientPresetsKeepTheirWrittenForm) {
  PresetLibraries libs;
  // Foreground and Background stops have no colour of their own, so the colour slot stays {} and
  // they are written as plain names: {0, Foreground, {}} becomes [0.0, "foreground"].
  libs.gradient = doc::GradientPreset{"Foreground to Background",
                                      {{0, doc::PresetStop::Ref::Foreground, {}}, {1, doc::PresetStop::Ref::Background, {}}},
                                      {{0, 1}, {1, 1}}};
  // Stops out of order stay as given; a group without items is written with an empty list.
  const doc::GradientPreset mine{"R\xc3\xb6tlich, Blau",
                                 {{1, doc::PresetStop::Ref::Rgb, {0.1f, 0.2f, 0.3f}}, {0.25f, doc::PresetStop::Ref::Foreground, {}}},
                                 {}};
  libs.gradients = std::vector<doc::GradientPresetGroup>{{"Mine", {mine}}, {"Empty", {}}};
  auto written = preset_libraries_to_value(libs);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ((*written)["gradient"],
            json::parse(R"({"name": "Foreground to Background", "stops": [[0.0, "foreground"], [1.0, "background"]],
                            "opacity": [[0.0, 1.0], [1.0, 1.0]]})"));
  // 0.1f widened to double is about 0.1000000015 and would not equal 0.1. The comparison holds
  // only when the float is written through its own short text.
  EXPECT_EQ((*written)["gradients"][0]["items"][0]["stops"][0][1]["rgb"][0], 0.1);  // shortest f32 text
  EXPECT_EQ((*written)["gradients"][1], (json{{"name", "Empty"}, {"items", json::array()}}));
  auto groups = gradient_groups_from_value((*written)["gradients"]);
  ASSERT_TRUE(groups) << groups.error();
  // Exact equality: the floats come back unchanged and the stops at 1 and 0.25 are not sorted.
  EXPECT_EQ(*groups, *libs.gradients);
  // The reader demands `items`, which is why the writer has to put out an empty list for a group
  // that has none.
  EXPECT_EQ(error_of(gradient_groups_from_value(json::parse(R"([{"name": "G"}])"))), "missing field `items`");
}

TEST(PresetLibraryRecords, BundleBrushPresets) {
  // The object leaves out builtin and group, which default to false and the empty string; the
  // four-element array sets both. An empty brush map is accepted in either form.
  auto read = brush_preset_list_from_value(json::parse(R"([{"name": "Soft", "brush": {}, "comment": 1},
                                                          ["Hard", {}, true, "Mine"]])"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE((*read)[0].builtin);
  EXPECT_EQ((*read)[0].group, "");
  EXPECT_TRUE((*read)[1].builtin);
  EXPECT_EQ((*read)[1].group, "Mine");
  EXPECT_TRUE(brush_preset_list_from_value(json::array()));
  // Here null does not stand for a missing value: builtin and group have plain defaults when
  // absent, but a null is a type error, unlike the style reader's blend. Arrays longer than the
  // record are refused too.
  const struct {
    const char* text;
    std::string error;
  } bad[] = {
      {"{}", "invalid type: map, expected a sequence"},
      {R"([["Soft"]])", "invalid length 1, expected struct BrushPreset with 4 elements"},
      {R"([["Soft", {}, false, "", 5]])", "invalid length 5, expected fewer elements in array"},
      {R"([{"name": "Soft", "brush": {}, "builtin": null}])", "invalid type: null, expected a boolean"},
      {R"([{"name": "Soft", "brush": {}, "group": null}])", "invalid type: null, expected a string"},
      {R"([{}])", "missing field `name`"},
  };
  for (const auto& c : bad) EXPECT_EQ(error_of(brush_preset_list_from_value(json::parse(c.text))), c.error) << c.text;
}

TEST(PresetLibraryRecords, LibrariesRoundTrip) {
  PresetLibraries libs;
  // 0.1f has no exact decimal form, so the round trip also tests how floats are written.
  doc::GradientPreset g{"G", {{0.0f, doc::PresetStop::Ref::Foreground, {}}, {1.0f, doc::PresetStop::Ref::Rgb, {0.1f, 0.5f, 1.0f}}},
                        {{0.0f, 1.0f}, {1.0f, 0.25f}}};
  libs.gradients = std::vector<doc::GradientPresetGroup>{{"Basics", {g}}};
  libs.gradient = g;
  StylePreset style{"Shadowed", {doc::Effect{doc::DropShadow{}}}, color::BlendMode::Screen, 0.5f};
  libs.styles = std::vector<StyleGroup>{{"Mine", {style}}};
  libs.pattern_groups = std::vector<PatternGroup>{{"P", {"a"}}};
  libs.tool_presets = std::vector<ToolPreset>{{"T", "brush", json{{"size", 12}}}};
  // The same shapes fill both `shapes` and `custom_shapes`, so with the lines above each member of
  // the record is set before it is written.
  auto shapes = custom_shapes_from_value(json::array({json{{"name", "Sq"}, {"path", kSquare}}}));
  ASSERT_TRUE(shapes);
  libs.shapes = std::vector<ShapeGroup>{{"S", *shapes}};
  libs.custom_shapes = *shapes;

  auto written = preset_libraries_to_value(libs);
  ASSERT_TRUE(written) << written.error();
  auto read = preset_libraries_from_value(*written);
  ASSERT_TRUE(read) << read.error();
  // The codec compares whole records. The checks after it look at single members directly, so they
  // do not depend on equal() covering those members.
  EXPECT_TRUE(PresetLibrariesCodec::equal(*read, libs));
  EXPECT_EQ(*read->gradients, *libs.gradients);
  EXPECT_EQ(read->styles->at(0).items.at(0).blend, color::BlendMode::Screen);
  EXPECT_EQ(read->tool_presets->at(0).options.get(), (json{{"size", 12}}));

  // A stop that is not finite fails the writer rather than writing a null no reader takes.
  libs.gradient->opacity_stops[1].opacity = std::nanf("");
  EXPECT_FALSE(preset_libraries_to_value(libs));
  // The good gradient is put back first; otherwise the next refusal could still come from the NaN
  // above and prove nothing about effects.
  libs.gradient = g;
  // std::get returns a reference, so this changes the effect inside libs itself. It shows that the
  // finite check reaches down into the effects of a grouped style.
  std::get<doc::DropShadow>(libs.styles->at(0).items.at(0).effects.at(0)).distance =
      std::numeric_limits<float>::infinity();
  EXPECT_FALSE(preset_libraries_to_value(libs));
}

}  // namespace
}  // namespace qv::presets::library_records_test
