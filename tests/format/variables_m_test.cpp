/*
 * Checks the JSON form of variable definitions, the data sets that give them values, and the index
 * of the active set. One test takes a full document through reading and writing and expects the
 * same text back. Another compares the accepted spellings of a variable's kind by writing each one
 * out again, and a long table fixes the message for each kind of bad input.
 */
#include "format/variables_m.hpp"

#include <gtest/gtest.h>

#include "format/record_checks.hpp"

namespace qv::format::variables_m_test {
namespace {

using test::check_cases;
using test::pretty;

// Records a failure without stopping, because the fatal ASSERT macros cannot be used in a function
// that returns a value. The caller then goes on with an empty Variables, so a failed read can
// cause further mismatches below it.
doc::Variables read_variables(const std::string& text) {
  const nlohmann::json v = nlohmann::json::parse(text);
  auto r = VariablesCodec::read(base::tree_value(v));
  EXPECT_TRUE(r) << r.error();
  return r ? *r : doc::Variables{};
}

TEST(VariableRecords, WrittenFormReadsBack) {
  // The compact text is brought into the writer's layout, so the comparison below is exact down to
  // spaces and line breaks. The data set lists v3 before v2, which shows that its values keep
  // their own order and are not sorted by definition.
  const std::string canonical = pretty(
      R"({"defs": [{"name": "v1", "layer": 7, "kind": {"type": "visibility"}},
                   {"name": "v2", "layer": 8, "kind": {"type": "pixelReplacement", "method": "asIs", "align": "bottomRight", "clip": true}},
                   {"name": "v3", "layer": 9, "kind": {"type": "textReplacement"}}],
          "data_sets": [{"name": "Set 1", "values": [{"variable": "v1", "kind": "visibility", "value": false},
                                                     {"variable": "v3", "kind": "text", "value": "Hi"},
                                                     {"variable": "v2", "kind": "pixels", "value": "a.png"}]}],
          "active": 0})");
  const doc::Variables vars = read_variables(canonical);
  // Stops before defs[1] is used if the list came out shorter.
  ASSERT_EQ(vars.defs.size(), 3u);
  EXPECT_EQ(vars.defs[1].kind, (doc::VarKind{doc::VarKind::PixelReplacement{doc::ReplaceMethod::AsIs,
                                                                             doc::ReplaceAlign::BottomRight, true}}));
  // Index 0 is a real choice and must not be confused with null, which means that no set is
  // active.
  EXPECT_EQ(vars.active, std::optional<uint64_t>(0));
  EXPECT_EQ(test::written<VariablesCodec>(vars), canonical);
  EXPECT_EQ(read_variables(canonical), vars);
  const std::string empty = pretty(R"({"defs": [], "data_sets": [], "active": null})");
  // All three members may be left out, in the keyed and in the positional form. Writing still
  // spells them out, with null for the active index.
  for (const char* text : {"{}", "[]"}) EXPECT_EQ(test::written<VariablesCodec>(read_variables(text)), empty);
}

TEST(VariableRecords, KindForms) {
  // Gives the rewritten text or, on failure, the error text, so a refused input shows its reason
  // in the mismatch.
  const auto kind = [](const std::string& text) {
    const nlohmann::json v = nlohmann::json::parse(text);
    auto r = VarKindCodec::read(base::tree_value(v));
    return r ? test::written<VarKindCodec>(*r) : r.error();
  };
  // A pixelReplacement that names only its type gets fit, center and no clipping, whether it is
  // written as a map or as an array.
  const std::string pixel_default = pretty(R"({"type": "pixelReplacement", "method": "fit", "align": "center", "clip": false})");
  EXPECT_EQ(kind(R"({"type": "pixelReplacement"})"), pixel_default);
  EXPECT_EQ(kind(R"(["pixelReplacement"])"), pixel_default);
  // In the positional form the tag comes first, then method, align and clip.
  EXPECT_EQ(kind(R"(["pixelReplacement", "asIs", "bottomRight", true])"),
            pretty(R"({"type": "pixelReplacement", "method": "asIs", "align": "bottomRight", "clip": true})"));
  // Buffered members accept an empty object as a unit value.
  EXPECT_EQ(kind(R"({"type": "pixelReplacement", "method": {"fill": {}}})"),
            pretty(R"({"type": "pixelReplacement", "method": "fill", "align": "center", "clip": false})"));
  // Members beside a unit tag are ignored, whatever they hold.
  EXPECT_EQ(kind(R"({"type": "visibility", "method": 5})"), pretty(R"({"type": "visibility"})"));
}

// The rows go from the outer record inwards: the document, its definitions, their kinds, then data
// sets and their values. Only the shape is checked, not whether parts agree: active 99 reads with
// no data sets present, and values may name variables that have no definition. A data set needs
// its name, but its values may be missing, so ["s"] reads while [] does not.
TEST(VariableRecords, ErrorTexts) {
  // Lengths in a positional kind leave out the tag: ["visibility", 1] counts as length 1 where 0
  // are allowed, and the pixelReplacement row with five elements counts as 4 where 3 are allowed.
  // A data value, unlike the other records, has no positional form. Its kind decides which type
  // the value must have, a boolean for visibility and a string for text or pixels, even when the
  // kind comes later. Kinds given by number run from 0 to 2, so 1 is text and 3 is refused. A bad
  // variable is reported ahead of a bad kind.
  check_cases<VariablesCodec>({
      {"null", "invalid type: null, expected struct Variables"},
      {R"({"defs": null})", "invalid type: null, expected a sequence"},
      {R"([[], [], null, 1])", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"active": 2.0})", "invalid type: floating point `2.0`, expected usize"},
      {R"({"active": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"active": 99})", "ok"},
      {R"({"defs": [5]})", "invalid type: integer `5`, expected struct VariableDef"},
      {R"({"defs": [["v", 1]]})", "invalid length 2, expected struct VariableDef with 3 elements"},
      {R"({"defs": [["v", 1, ["visibility"], 0]]})", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"defs": [{"name": "v", "layer": -1, "kind": {"type": "visibility"}}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"defs": [{"name": "v", "layer": 1.0, "kind": {"type": "visibility"}}]})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"defs": [{"name": "v", "kind": {"type": "visibility"}}]})", "missing field `layer`"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": "visibility"}]})",
       "invalid type: string \"visibility\", expected internally tagged enum VarKind"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": {"method": "fit"}}]})", "missing field `type`"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": []}]})", "missing field `type`"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": {"type": 0}}]})",
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": {"type": "Visibility"}}]})",
       "unknown variant `Visibility`, expected one of `visibility`, `textReplacement`, `pixelReplacement`"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": ["visibility", 1]}]})",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": ["pixelReplacement", "fit", "center", true, 1]}]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": {"type": "pixelReplacement", "method": "Fit"}}]})",
       "unknown variant `Fit`, expected one of `fit`, `fill`, `asIs`, `conform`"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": {"type": "pixelReplacement", "method": 1}}]})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": {"type": "pixelReplacement", "align": "middle"}}]})",
       "unknown variant `middle`, expected one of `topLeft`, `topCenter`, `topRight`, `centerLeft`, `center`, "
       "`centerRight`, `bottomLeft`, `bottomCenter`, `bottomRight`"},
      {R"({"defs": [{"name": "v", "layer": 1, "kind": {"type": "pixelReplacement", "clip": 0}}]})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"data_sets": [[]]})", "invalid length 0, expected struct DataSet with 2 elements"},
      {R"({"data_sets": [["s"]]})", "ok"},
      {R"({"data_sets": [["s", [], 1]]})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"data_sets": [true]})", "invalid type: boolean `true`, expected struct DataSet"},
      {R"({"data_sets": [{"values": []}]})", "missing field `name`"},
      {R"({"data_sets": [{"name": "s", "values": [["v", "text", "x"]]}]})",
       "invalid type: sequence, expected struct DataValue"},
      {R"({"data_sets": [{"name": "s", "values": [{"kind": "text", "value": "x"}]}]})", "missing field `variable`"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "value": "x"}]}]})", "missing field `kind`"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "text"}]}]})", "missing field `value`"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": 1, "kind": 5}]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "visibility", "value": "true"}]}]})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "pixels", "value": 1}]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": {"text": {}}, "value": "x"}]}]})", "ok"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "image", "value": "x"}]}]})",
       "unknown variant `image`, expected one of `visibility`, `text`, `pixels`"},
      // The kind may follow the value, and may be given by its position or as a one-key map.
      {R"({"data_sets": [{"name": "s", "values": [{"value": "x", "variable": "v", "kind": 1}]}]})", "ok"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "value": "x", "kind": {"pixels": null}}]}]})", "ok"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": 3, "value": "x"}]}]})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "Text", "value": "x"}]}]})",
       "unknown variant `Text`, expected one of `visibility`, `text`, `pixels`"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": {"text": null, "pixels": null}, "value": "x"}]}]})",
       "invalid value: map, expected map with a single key"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": {"text": 5}, "value": "x"}]}]})",
       "invalid type: integer `5`, expected unit"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": [1], "value": "x"}]}]})",
       "invalid type: sequence, expected string or map"},
  });
}

}  // namespace
}  // namespace qv::format::variables_m_test
