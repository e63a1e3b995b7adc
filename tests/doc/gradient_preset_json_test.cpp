// Gradient presets and groups as JSON: what the writers give, that it reads back, and the readers'
// refusals with their texts.
#include "doc/gradient_preset_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::doc::gradient_preset_json_test {
namespace {

using nlohmann::json;

TEST(GradientPresetJson, WrittenFormReadsBackUnchanged) {
  const GradientPreset fg_bg{"Foreground to Background",
                             {{0, PresetStop::Ref::Foreground, {}}, {1, PresetStop::Ref::Background, {}}},
                             {{0, 1}, {1, 1}}};
  EXPECT_EQ(gradient_preset_to_value(fg_bg),
            json::parse(R"({"name": "Foreground to Background", "stops": [[0.0, "foreground"], [1.0, "background"]],
                            "opacity": [[0.0, 1.0], [1.0, 1.0]]})"));
  // Out of order stops, explicit colours, no opacity stops, a name that is not ASCII.
  const GradientPreset mine{"Rötlich, Blau",
                            {{1, PresetStop::Ref::Rgb, {0.1f, 0.2f, 0.3f}}, {0.25f, PresetStop::Ref::Foreground, {}}},
                            {}};
  const std::vector<GradientPresetGroup> groups{{"Mine", {mine, fg_bg}}, {"Empty", {}}};
  const json written = gradient_groups_to_value(groups);
  EXPECT_EQ(written[0]["items"][0]["opacity"], json::array());
  EXPECT_EQ(written[1], (json{{"name", "Empty"}, {"items", json::array()}}));
  // Through text, as the file keeps it.
  auto read = gradient_groups_from_value(json::parse(written.dump()));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, groups);
}

TEST(GradientPresetJson, ReaderFormsAndRefusals) {
  const struct {
    const char* text;
    std::optional<std::string> error;  // none: reads
  } cases[] = {
      {R"({"name": "Black, White", "stops": [[0, {"rgb": [0,0,0]}], [1, {"rgb": [1,1,1]}]], "extra": 1})", {}},
      {R"({"name": "x", "stops": []})", {}},
      {R"(["x", [[0, {"foreground": null}]], [[0.5, 0.5]]])", {}},
      {R"({"stops": []})", "missing field `name`"},
      {R"({"name": "x"})", "missing field `stops`"},
      {R"(["x"])", "invalid length 1, expected struct GradientPreset with 3 elements"},
      {R"(["x", [], [], 4])", "invalid length 4, expected fewer elements in array"},
      {R"(7)", "invalid type: integer `7`, expected struct GradientPreset"},
      {R"({"name": 3, "stops": []})", "invalid type: integer `3`, expected a string"},
      {R"({"name": "x", "stops": [[0.5, "Foreground"]]})",
       "unknown variant `Foreground`, expected one of `foreground`, `background`, `rgb`"},
      {R"({"name": "x", "stops": [[null, "foreground"]]})", "invalid type: null, expected f32"},
      {R"({"name": "x", "stops": [[0, "foreground", 1]]})", "invalid length 3, expected a tuple of size 2"},
      {R"({"name": "x", "stops": [[0, "rgb"]]})", "invalid type: string \"rgb\", expected newtype variant"},
      {R"({"name": "x", "stops": [[0, {"rgb": [1, 1]}]]})", "invalid length 2, expected an array of length 3"},
      {R"({"name": "x", "stops": [], "opacity": [[0, "1"]]})", "invalid type: string \"1\", expected f32"},
  };
  for (const auto& c : cases) {
    auto read = gradient_preset_from_value(json::parse(c.text));
    if (!c.error) {
      EXPECT_TRUE(read) << c.text << ": " << read.error();
      if (read) {
        EXPECT_EQ(gradient_preset_from_value(gradient_preset_to_value(*read)), read) << c.text;
      }
    } else {
      EXPECT_EQ(read ? std::string("(read)") : read.error(), *c.error) << c.text;
    }
  }
  // A location that was not finite is written as null and is not taken back.
  const GradientPreset bad{"nan", {{std::nanf(""), PresetStop::Ref::Background, {}}}, {}};
  const json written = gradient_preset_to_value(bad);
  EXPECT_TRUE(written["stops"][0][0].is_null());
  EXPECT_FALSE(gradient_preset_from_value(written));
  EXPECT_EQ(gradient_groups_from_value(json::parse(R"([{"name": "G"}])")).error(), "missing field `items`");
}

}  // namespace
}  // namespace qv::doc::gradient_preset_json_test
