// The tool options record's JSON form, as tool presets carry it.
#include "ui/state/tool_options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::ui::tool_options_test {
namespace {

using nlohmann::json;

// The 59 fields in order, by kind (float, bool, text, u32, any JSON), then one more element.
json too_long() {
  json a = json::array();
  for (char k : std::string_view("fbbbfffftbbbfbttfttbtttfbtbfbbbbttbttjjffufftffbtbtbfttfbbb"))
    a.push_back(k == 'f'   ? json(1.0)
                : k == 'b' ? json(true)
                : k == 't' ? json("x")
                : k == 'j' ? json{{"gradient", json::object()}}
                           : json(1));
  a.push_back(0);
  return a;
}

TEST(ToolOptions, ReadRules) {
  const ToolOptions d = tool_options_default();
  EXPECT_EQ(*tool_options_from_json(json::object()), d);
  EXPECT_EQ(*tool_options_from_json(json::array()), d);
  EXPECT_EQ(tool_options_from_json({{"tolerance", 40}})->tolerance, 40.0f);
  EXPECT_EQ(*tool_options_from_json({{"Tolerance", 40}}), d);
  EXPECT_EQ(tool_options_from_json({{"polygon_sides", 6}})->polygon_sides, 6u);
  // Beyond the float range is refused, as everywhere the record reader reads a float: an infinite
  // value could not be written back.
  EXPECT_FALSE(tool_options_from_json(json::parse(R"({"feather":1e39})")));
  const auto two = tool_options_from_json(json::parse("[16,false]"));
  EXPECT_EQ(two->tolerance, 16.0f);
  EXPECT_FALSE(two->contiguous);
  EXPECT_TRUE(two->anti_alias);
  struct Bad {
    json v;
    const char* says;
  };
  const Bad bad[] = {
      {{{"tolerance", "40"}}, "expected f32"},
      {{{"polygon_sides", 6.0}}, "u32"},
      {{{"polygon_sides", -1}}, "u32"},
      {{{"polygon_sides", 4294967296ull}}, "u32"},
      {{{"contiguous", 1}}, "a boolean"},
      {{{"type_font", nullptr}}, "a string"},
      {too_long(), "60"},
      {json("x"), "struct ToolOptions"},
      {json(3), "struct ToolOptions"},
  };
  for (const Bad& b : bad) {
    auto r = tool_options_from_json(b.v);
    ASSERT_FALSE(r) << b.v.dump();
    EXPECT_NE(r.error().find(b.says), std::string::npos) << b.v.dump() << ": " << r.error();
  }
}

TEST(ToolOptions, WritesEveryKeyAndPresetsMergeOverTheCurrentRecord) {
  const json j = serialize_tool_options(tool_options_default());
  EXPECT_EQ(j.size(), 59u);
  EXPECT_EQ(j["crop_ratio"], "");
  EXPECT_EQ(*tool_options_from_json(j), tool_options_default());
  // A gradient paint of the next shape and the star ratio come back as they were written.
  ToolOptions painted = tool_options_default();
  painted.shape_fill_paint = json{{"gradient", {{"stops", {{0, "#000000"}, {1, "#ff0000"}}}}}};
  painted.polygon_star = 40;
  EXPECT_EQ(*tool_options_from_json(serialize_tool_options(painted)), painted);
  ToolOptions nan = tool_options_default();
  nan.magnetic_width = NAN;
  EXPECT_EQ(serialize_tool_options(nan)["magnetic_width"], nullptr);
  EXPECT_FALSE(tool_options_from_json(serialize_tool_options(nan)));

  ToolOptions cur = tool_options_default();
  cur.exposure = 12;
  EXPECT_TRUE(apply_preset_tool_options(cur, {{"tolerance", 10}}));
  EXPECT_EQ(cur.tolerance, 10.0f);
  EXPECT_EQ(cur.exposure, 12.0f);  // not named: the current value stays, not the default
  EXPECT_FALSE(apply_preset_tool_options(cur, {{"tolerance", "10"}}));
  EXPECT_EQ(cur.tolerance, 10.0f);
}

}  // namespace
}  // namespace qv::ui::tool_options_test
