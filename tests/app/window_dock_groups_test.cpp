// The dock's groups in the real window on SDL's offscreen driver, driven over the control port as a
// user would: a group's header dragged out of the dock floats it where it was let go, the Painting
// workspace docks only its two groups, and stored layouts that no dock writes leave the window drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_dock_groups_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;

// The groups whose tabs the window drew, by key.
std::vector<std::string> docked_groups(const json& snapshot) {
  std::vector<std::string> out;
  for (const auto& [id, r] : snapshot["widgets"].items()) {
    if (!id.starts_with("qv-dock-tab.")) continue;
    const std::string key = id.substr(12, id.find('.', 12) - 12);
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WindowDockGroups, DraggedOutHistoryFloatsAndPaintingDocksLayersAndColor) {
  test::TempDir dir;
  std::map<std::string, json> a;
  double release_x = 0, release_y = 0;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    (void)call(c, "ui.set", {{"panels", {{"history", true}}}});
    a["start"] = settled(c);
    (void)call(c, "ui.screenshot", {{"path", "start.png"}});
    const json& w = a["start"]["widgets"];
    if (!w.contains("qv-dock-menu.history") || !w.contains("qv-dock-tab.history.0")) return false;
    // The header between the last tab and the menu button takes the drag.
    const json& menu = w["qv-dock-menu.history"];
    const double gx = menu[0].get<double>() - 4, gy = (menu[1].get<double>() + menu[3].get<double>()) / 2;
    const double left = w["qv-dock-tab.history.0"][0].get<double>();
    release_x = left - 13;
    release_y = 300;
    (void)call(c, "ui.press", {{"x", gx}, {"y", gy}});
    (void)call(c, "ui.move", {{"x", gx - 40}, {"y", gy + 20}});
    (void)call(c, "ui.move", {{"x", release_x}, {"y", release_y}});
    (void)call(c, "ui.release", {{"x", release_x}, {"y", release_y}});
    a["floated"] = settled(c);

    a["painting"] = call(c, "ui.menu.invoke", {{"command", "window.workspace.painting"}});
    a["paintingShown"] = settled(c);

    // Stored layouts a dock never writes: a height past any float and a tab index of 2^63.
    a["hostileSet"] = call(c, "ui.set", {{"dock", {{"heights", {{"layers", 1e300}, {"color", -1e300}}},
                                                   {"order", {"layers", "layers", "color"}}}},
                                          {"dockTabs", {{"layers", 9223372036854775808ull}}}});
    a["hostile"] = settled(c);
    a["shot"] = call(c, "ui.screenshot", {{"path", "hostile.png"}});
    a["after"] = settled(c);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(a.contains("floated")) << a["start"]["widgets"];

  // The gap above the Properties group shows the side panel's fill, the header its own.
  const json& start = a["start"]["widgets"];
  ASSERT_TRUE(start.contains("qv-dock-tab.properties.0"));
  const codecs::DecodedImage shot = test::read_screenshot(dir, "start.png");
  const double ppp = a["start"]["window"]["pixelsPerPoint"].get<double>();
  const auto rgb_at = [&](double x, double y) {
    const size_t at = size_t(y * ppp) * shot.row_bytes() + size_t(x * ppp) * shot.pixel_bytes();
    return std::array<uint8_t, 3>{shot.pixels[at], shot.pixels[at + 1], shot.pixels[at + 2]};
  };
  ASSERT_GT(shot.width, 0u);
  const json& props = start["qv-dock-tab.properties.0"];
  const json& menu = start["qv-dock-menu.properties"];
  EXPECT_EQ(rgb_at(props[0].get<double>() + 40, props[1].get<double>() - 3), (std::array<uint8_t, 3>{0x11, 0x11, 0x12}));
  EXPECT_EQ(rgb_at(menu[0].get<double>() - 4, (menu[1].get<double>() + menu[3].get<double>()) / 2),
            (std::array<uint8_t, 3>{0x14, 0x14, 0x15}));

  const json& floating = a["floated"]["dock"]["floating"];
  ASSERT_TRUE(floating.contains("history")) << a["floated"]["dock"];
  EXPECT_NEAR(floating["history"][0].get<double>(), release_x - 150, 0.5);
  EXPECT_NEAR(floating["history"][1].get<double>(), release_y - 18, 0.5);
  EXPECT_FALSE(a["floated"]["widgets"].contains("qv-dock-tab.history.0")) << "a floating group stayed docked";

  EXPECT_EQ(a["painting"]["ok"], true) << a["painting"];
  EXPECT_EQ(a["paintingShown"]["workspace"], "Painting");
  EXPECT_EQ(docked_groups(a["paintingShown"]), (std::vector<std::string>{"color", "layers"}))
      << a["paintingShown"]["widgets"];

  // The hostile layout is refused with a message or taken and drawn; the window goes on either way.
  const json& set = a["hostileSet"];
  EXPECT_TRUE(set["ok"] == true || (set.contains("error") && !set["error"].dump().empty())) << set;
  EXPECT_EQ(a["shot"]["ok"], true) << a["shot"];
  EXPECT_GT(a["after"]["frame"].get<uint64_t>(), a["hostile"]["frame"].get<uint64_t>());
  EXPECT_TRUE(a["after"]["widgets"].contains("qv-dock-tab.layers.0")) << a["after"]["widgets"];
}

}  // namespace
}  // namespace qv::app::window_dock_groups_test
