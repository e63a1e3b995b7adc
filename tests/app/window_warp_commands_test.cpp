// The Warp rows in the window on SDL's offscreen driver, driven through the control port: with a pixel
// layer active the Edit › Transform warp rows are available and the smart-object row is not; Warp
// bends the layer, and once the layer is a smart object its row opens and Split Warp stores a split
// warp on it.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"

namespace qv::app::window_warp_commands_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowWarpCommands, RowsFollowTheActiveLayerAndTheCommandsRun) {
  test::TempDir dir;
  std::map<std::string, json> seen;  // checked on the test's thread once the window has closed
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    const auto run = [&](const char* command, json params) {
      return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
    };
    (void)run("file.new", {{"width", 64}, {"height", 48}});
    (void)run("layer.new.layer", json::object());
    (void)run("edit.fill", {{"contents", "foreground"}});
    seen["pixelRows"] = call(c, "ui.menu.list");
    seen["warp"] = run("edit.transform.warp", {{"style", "arc"}, {"rect", {8, 8, 56, 40}}});
    seen["convert"] = run("layer.smartObjects.convertToSmartObject", json::object());
    seen["smartRows"] = call(c, "ui.menu.list");
    seen["split"] = run("edit.transform.splitWarpVertically", json::object());
    seen["quit"] = call(c, "app.quit");
    return seen["quit"]["ok"] == true;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(seen.contains("quit"));

  const auto rows = [&](const char* key) {
    std::map<std::string, json> out;
    for (const json& row : seen[key]["result"]) out[row["id"].get<std::string>()] = row;
    return out;
  };
  auto pixel_rows = rows("pixelRows");
  for (const char* id : {"edit.transform.warp", "edit.transform.splitWarpCrosswise", "edit.transform.splitWarpHorizontally",
                         "edit.transform.splitWarpVertically", "edit.transform.removeWarpSplit"}) {
    ASSERT_TRUE(pixel_rows.contains(id)) << id;
    EXPECT_EQ(pixel_rows[id]["enabled"], true) << pixel_rows[id];
  }
  EXPECT_EQ(pixel_rows["layer.smartObjects.warp"]["enabled"], false);

  ASSERT_EQ(seen["warp"]["ok"], true) << seen["warp"];
  EXPECT_EQ(seen["warp"]["result"]["changed"], true);
  EXPECT_EQ(seen["warp"]["result"]["rect"], (json{8, 8, 56, 40}));
  ASSERT_EQ(seen["convert"]["ok"], true) << seen["convert"];
  EXPECT_EQ(rows("smartRows")["layer.smartObjects.warp"]["enabled"], true);
  ASSERT_EQ(seen["split"]["ok"], true) << seen["split"];
  EXPECT_EQ(seen["split"]["result"]["warp"]["style"], "custom");
  EXPECT_EQ(seen["split"]["result"]["warp"]["mesh"]["us"].size(), 3u);
}

}  // namespace
}  // namespace qv::app::window_warp_commands_test
