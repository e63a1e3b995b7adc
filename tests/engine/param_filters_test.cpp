// Parameter, attribute and name filters.
#include "engine/param_filters.hpp"

#include <gtest/gtest.h>

namespace qv::engine::param_filters_test {
namespace {

using nlohmann::json;

// Keys go either by exact name, such as `layer`, `coalesce` and `channel`, or by a leading double
// underscore. A single underscore is an ordinary key, so `_own` and even `_` stay. The plugin
// filter has its own names to drop, `id` and `target` among them.
TEST(ParamFilters, EngineKeysAreDropped) {
  const json params = json::parse(R"({"layer": 1, "brightness": 5, "__kind": "x", "coalesce": "k", "_own": 2,
                                      "channel": 0, "targetChannel": 1, "_": 3})");
  EXPECT_EQ(stored_adjustment_params(params), json::parse(R"({"brightness": 5, "_own": 2, "_": 3})"));
  EXPECT_EQ(plugin_params(json::parse(R"({"id": "f", "radius": 2, "target": "mask", "__x": 1})")),
            json::parse(R"({"radius": 2})"));
  // Parameters that aren't an object give an empty object, so the caller still gets something it
  // can look keys up in.
  EXPECT_EQ(plugin_params(json(5)), json::object());
}

TEST(ParamFilters, AttributeMapsKeepIntegersAndFloatsApart) {
  const json a = json::parse(R"({"leading_pt": 12, "tracking": 0, "style_sheet": 3, "only_a": true})");
  const json b = json::parse(R"({"leading_pt": 12.0, "tracking": 0, "style_sheet": 3})");
  // 12 and 12.0 compare equal as JSON values, yet `leading_pt` must count as different, so the
  // number's type has to be compared too. A key found only in the first map also differs.
  EXPECT_EQ(attributes_differing_from(a, b), json::parse(R"({"leading_pt": 12, "only_a": true})"));
  // `style_sheet` is 3 in both maps and still isn't listed as shared.
  EXPECT_EQ(attributes_shared_with(a, b), json::parse(R"({"tracking": 0})"));
  EXPECT_EQ(attributes_outside(a, {}), a);
  EXPECT_EQ(attributes_outside(a, {"tracking", "only_a"}),
            json::parse(R"({"leading_pt": 12, "style_sheet": 3})"));
}

TEST(ParamFilters, HiddenBuiltinsAndParsableShapes) {
  const std::vector<std::string> builtin{"Soft Round", "Hard Round", "Chalk"};
  const std::vector<std::string> presets{"soft round", "Chalk 2"};
  // Names match without regard to case, so "soft round" removes "Soft Round". They must match
  // whole: "Chalk 2" leaves "Chalk" in. The result keeps the built-in order.
  EXPECT_EQ(hidden_builtin_names(builtin, presets), (std::vector<std::string>{"Hard Round", "Chalk"}));

  // A small parser that accepts whatever starts with M, enough to tell a shape that parses from
  // one that doesn't.
  const ShapePathParser parse = [](std::string_view d) -> std::optional<vector::Path> {
    if (d.empty() || d[0] != 'M') return std::nullopt;
    return vector::Path{};
  };
  const auto shapes =
      built_in_shape_paths({{"Heart", "M 0 0 Z"}, {"Broken", "Q"}, {"Star", "M 1 1 Z"}}, parse);
  // "Broken" is skipped without failing the rest, and the others keep their order.
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].first, "Heart");
  EXPECT_EQ(shapes[1].first, "Star");
}

// A local type shows that the template isn't tied to one kind of preset.
struct Preset {
  std::string name;
  bool builtin = false;
};

TEST(ExportablePresets, IncludeBuiltinsOnlyOnTrue) {
  const std::vector<Preset> all{{"a", true}, {"b", false}, {"c", true}};
  EXPECT_EQ(exportable_presets<Preset>(all, json::parse(R"({"includeBuiltins": true})")).size(), 3u);
  // Only a real JSON true includes the built-ins. The number 1, the text "true" and null
  // parameters all count as no, leaving just "b".
  for (const char* p : {"{}", R"({"includeBuiltins": 1})", R"({"includeBuiltins": "true"})", "null"}) {
    const auto out = exportable_presets<Preset>(all, json::parse(p));
    ASSERT_EQ(out.size(), 1u) << p;
    EXPECT_EQ(out[0].name, "b");
  }
}

}  // namespace
}  // namespace qv::engine::param_filters_test
