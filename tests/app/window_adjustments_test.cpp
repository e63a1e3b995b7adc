// The Adjustments tab and the layer-state rules in the real window on SDL's offscreen driver, driven
// over the control port as a user would: a new document's lone Background layer greys out merging,
// flattening and what the Background cannot take; a click on the "Levels" tile adds a Levels
// adjustment layer, puts the Properties tab in front, and a second layer enables Merge Visible.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"

namespace qv::app::window_adjustments_test {
namespace {

using nlohmann::json;
using test::call;

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

// The menu rows by id and whether they are offered; the reply itself under "" when it lists none.
std::map<std::string, bool> enabled_rows(test::ControlClient& c, std::string& reply) {
  std::map<std::string, bool> out;
  const json answer = call(c, "ui.menu.list");
  if (answer.contains("result") && answer["result"].is_array())
    for (const json& row : answer["result"])
      if (row.is_object() && row.contains("id") && row["enabled"].is_boolean())
        out[row["id"].get<std::string>()] = row["enabled"].get<bool>();
  if (out.empty()) reply = answer.dump().substr(0, 400);
  return out;
}

TEST(WindowAdjustments, TheLevelsTileAddsAnAdjustmentLayerAndTheBackgroundRulesGreyTheMenus) {
  test::TempDir dir;
  json tiles, after;
  std::map<std::string, bool> lone, two;
  std::string reply;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(execute(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new")) return false;
    lone = enabled_rows(c, reply);
    const json panels = {{"properties", true}, {"layers", true}, {"history", false}, {"navigator", false}, {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", panels}, {"dockTabs", {{"properties", 1}}}})["ok"] == true, "ui.set");
    // The tab switch shows on a later frame: the snapshot is taken once the tiles are drawn.
    (void)s.widget_rect("qv-adjustment-tile.levels");
    tiles = s.inspect();
    s.click_widget("qv-adjustment-tile.levels");
    after = s.inspect_until([](const json& j) {
      return j.contains("widgets") && !j["widgets"].contains("qv-adjustment-tile.levels");
    });
    two = enabled_rows(c, reply);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  // The lone Background: nothing to merge, flatten or rasterize, and none of what it cannot take.
  for (const char* id : {"layer.mergeVisible", "layer.flattenImage", "layer.mergeLayers", "layer.rasterize.allLayers",
                         "layer.delete.hiddenLayers", "layer.arrange.bringToFront", "layer.layerMask.revealAll",
                         "layer.lockLayers", "layer.layerStyle.dropShadow", "layer.layerStyle.copyLayerStyle"}) {
    ASSERT_TRUE(lone.contains(id)) << id << " " << reply;
    EXPECT_FALSE(lone[id]) << id;
  }
  // The Adjustments tab shows its sixteen tiles; the click leaves a Levels layer on top and Properties
  // in front.
  for (const char* kind : {"brightnessContrast", "levels", "curves", "invert", "colorLookup"})
    EXPECT_TRUE(tiles["widgets"].contains(std::string("qv-adjustment-tile.") + kind)) << kind;
  ASSERT_TRUE(after["document"].is_object()) << after;
  const json& layers = after["document"]["layers"];
  ASSERT_EQ(layers.size(), 2u) << layers;
  EXPECT_EQ(layers[0]["kind"], "Adjustment") << layers;  // topmost first
  EXPECT_EQ(after["dockTabs"]["properties"], 0) << after["dockTabs"];
  EXPECT_FALSE(after["widgets"].contains("qv-adjustment-tile.levels")) << "the Properties tab shows instead";
  EXPECT_EQ(after["statusError"], false) << after["status"];
  // Two layers: Merge Visible is offered again.
  EXPECT_TRUE(two["layer.mergeVisible"]);
  EXPECT_TRUE(two["layer.flattenImage"]);
}

}  // namespace
}  // namespace qv::app::window_adjustments_test
