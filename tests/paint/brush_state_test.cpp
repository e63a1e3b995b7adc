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

}  // namespace
}  // namespace qv::paint::brush_state_test
