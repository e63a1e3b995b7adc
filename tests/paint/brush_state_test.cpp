// Default brush settings and their JSON form.
#include "paint/brush_state.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "paint/brush_tip.hpp"

namespace qv::paint::brush_state_test {
namespace {

TEST(BrushSettings, DefaultsAsTheBrushPanelReadsThem) {
  const BrushState state = default_brush_state();
  EXPECT_FALSE(state.extra);
  EXPECT_EQ(state.foreground, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(state.background, (std::array<float, 4>{1, 1, 1, 1}));
  const nlohmann::json v = get_brush(state);
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.size(), 34u);
  EXPECT_FLOAT_EQ(v["spacing"].get<float>(), 0.1f);
  EXPECT_FLOAT_EQ(v["dualBrush"]["spacing"].get<float>(), 0.25f);
  for (const char* section : {"shapeDynamics", "scattering", "transfer"})
    for (const auto& [key, value] : v[section].items())
      if (value.is_object()) {
        EXPECT_EQ(value["fadeSteps"], 25) << section << "." << key;
        EXPECT_EQ(value["control"], "off") << section << "." << key;
      }
  EXPECT_EQ(v["texture"]["enabled"], false);
  EXPECT_EQ(v["texture"]["pattern"], nlohmann::json::parse(R"({"procedural": {"style": "paper", "size": 128, "seed": 1}})"));
  EXPECT_EQ(v["color"], nlohmann::json::parse("[0.0, 0.0, 0.0, 1.0]"));
  EXPECT_EQ(v["background"], nlohmann::json::parse("[1.0, 1.0, 1.0, 1.0]"));
  EXPECT_EQ(v["mode"], "Normal");
  EXPECT_EQ(v["tip"], "round");
  EXPECT_EQ(v["locks"].size(), 12u);
  EXPECT_TRUE(v["seed"].is_number_unsigned());
  EXPECT_EQ(v["smoothing"]["catchUp"], true);
  EXPECT_FLOAT_EQ(v["buildUpRate"].get<float>(), 20.0f);

  // A sampled tip is written with its samples as base64, two bytes each, least significant first.
  BrushState sampled = state;
  sampled.settings.tip.sampled = std::make_shared<const GrayTile>(GrayTile{2, 1, {65535, 1}});
  EXPECT_EQ(get_brush(sampled)["tip"],
            (nlohmann::json{{"sampled", {{"width", 2}, {"height", 1}, {"data", "//8BAA=="}}}}));

  BrushState broken = state;
  broken.settings.transfer.flow.jitter = NAN;
  EXPECT_TRUE(get_brush(broken).is_null());
}

// Bitmaps equal on both sides (the same tile, or equal samples in another) stay out of the difference;
// a replaced or removed one is in it, so the difference laid over the old brush gives the new one.
TEST(BrushSettingsDiff, EqualBitmapsStayOutChangedOnesComeWhole) {
  const auto tile = [](uint16_t v) { return std::make_shared<const GrayTile>(GrayTile{2, 1, {v, v}}); };
  BrushSettings before;
  before.tip.sampled = tile(7);
  before.texture.pattern.tile = tile(9);
  EXPECT_EQ(brush_settings_diff(before, before), nlohmann::json::object());
  BrushSettings after = before;
  after.size = 31;
  after.tip.sampled = tile(7);  // equal samples in a tile of its own
  EXPECT_EQ(brush_settings_diff(before, after), (nlohmann::json{{"size", 31.0}}));
  after.tip.sampled = tile(8);
  const nlohmann::json diff = brush_settings_diff(before, after);
  EXPECT_EQ(diff["tip"]["sampled"]["data"], brush_settings_to_value(after)["tip"]["sampled"]["data"]);
  nlohmann::json replayed = brush_settings_to_value(before);
  replayed.merge_patch(diff);
  EXPECT_EQ(replayed, brush_settings_to_value(after));
  // The pattern going back to procedural differs, and the merge drops the tile.
  after.texture.pattern = Pattern{};
  const nlohmann::json dropped = brush_settings_diff(before, after);
  ASSERT_TRUE(dropped.contains("texture")) << dropped;
  nlohmann::json merged = brush_settings_to_value(before);
  merged.merge_patch(dropped);
  EXPECT_EQ(merged, brush_settings_to_value(after));
  // Writing without a part is the same brush without it.
  EXPECT_EQ(brush_settings_value_without(before, uint8_t(BitmapPart::Tip))["tip"], "round");
}

}  // namespace
}  // namespace qv::paint::brush_state_test
