// Global Light and Scale Effects.
#include "commands/layer/style_commands.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "doc/effects.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

TEST(GlobalLightTest, NormalisesAndKeepsWhatIsNotGiven) {
  struct Case {
    json params;
    float angle, altitude;
  };
  const Case cases[] = {
      {{{"angle", 180}}, -180.0f, 30.0f},
      {{{"angle", 190}, {"altitude", 120}}, -170.0f, 90.0f},
      {{{"angle", -190}, {"altitude", -5}}, 170.0f, 0.0f},
      {{{"angle", std::numeric_limits<double>::infinity()}, {"altitude", "high"}}, 120.0f, 30.0f},  // kept
      {json::object(), 120.0f, 30.0f},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(doc::testing::document_with({"A"}));
    const json r = std::get<json>(*run(e, "layer.layerStyle.globalLight", c.params));
    EXPECT_EQ(r, (json{{"angle", c.angle}, {"altitude", c.altitude}})) << c.params.dump();
    EXPECT_EQ(doc_of(e).global_light, (doc::GlobalLight{c.angle, c.altitude}));
    EXPECT_EQ(slot_of(e).history.current_label, "Global Light");
  }
}

TEST(ScaleEffectsTest, ScalesSizesAndDropsTheKeptBlock) {
  doc::Document d = doc::testing::document_with({"A", "Plain"});
  doc::DropShadow shadow;
  shadow.distance = 10;
  shadow.size = 4;
  shadow.spread = 20;
  doc::Bevel bevel;
  bevel.size = 6;
  bevel.enabled = false;  // disabled effects scale too
  d.layers[0].effects.items = {shadow, bevel};
  d.layers[0].effects.psd_raw = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2});
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  struct Case {
    json scale;
    float distance;
  };
  for (const auto& [scale, distance] : {Case{250, 25.0f}, Case{1e9, 250.0f}, Case{"x", 250.0f}, Case{0.5, 2.5f}}) {
    ASSERT_TRUE(run(e, "layer.layerStyle.scaleEffects", {{"scale", scale}}));
    const auto& fx = doc_of(e).layers[0].effects;
    EXPECT_FLOAT_EQ(std::get<doc::DropShadow>(fx.items[0]).distance, distance) << scale.dump();
    EXPECT_EQ(std::get<doc::DropShadow>(fx.items[0]).spread, 20.0f);
    EXPECT_FALSE(fx.psd_raw);
  }
  EXPECT_FLOAT_EQ(std::get<doc::Bevel>(doc_of(e).layers[0].effects.items[1]).size, 6.0f * 2.5f * 10.0f * 0.01f);
  slot_of(e).active_layer_id = doc_of(e).layers[1].id;
  EXPECT_EQ(run(e, "layer.layerStyle.scaleEffects").error().text(),
            "command `layer.layerStyle.scaleEffects` is not available right now: the layer has no layer effects");
}

}  // namespace
}  // namespace qv::commands
