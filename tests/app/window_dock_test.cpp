// The dock's tabs, the status bar's Fit button and a floating group's Dock button in the real window on
// SDL's offscreen driver, driven over the control port as a user would: clicks where the snapshot says
// the widgets are, and what the screenshot and the snapshot show afterwards.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "codecs/png/png.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_dock_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

TEST(WindowDock, TabsFitAndDockButtonsWorkInTheWindow) {
  test::TempDir dir;
  json start, chosen, opened, zoomed, fitted, floating, docked;
  std::optional<std::array<uint8_t, 3>> tab0, tab1, framed0, framed2;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    start = settled(c);
    const json widgets = start["widgets"];
    if (!widgets.contains("qv-dock-tab.layers.1")) return false;
    // Choosing the Channels tab highlights it from the next frame on.
    (void)test::click_middle(c, widgets["qv-dock-tab.layers.1"]);
    (void)call(c, "ui.screenshot", {{"path", "tabs.png"}});
    chosen = settled(c);
    const double ppp = chosen["window"]["pixelsPerPoint"].get<double>();
    // A point 3 in from each tab's left edge, halfway down: its fill, clear of the caption.
    const auto at = [&](const char* id, const char* shot) -> std::optional<std::array<uint8_t, 3>> {
      if (!chosen["widgets"].contains(id)) return std::nullopt;
      const json& rect = chosen["widgets"][id];
      return test::screenshot_pixel(dir.path / "files" / shot, rect[0].get<double>() + 3,
                   (rect[1].get<double>() + rect[3].get<double>()) / 2, ppp);
    };
    tab0 = at("qv-dock-tab.layers.0", "tabs.png");
    tab1 = at("qv-dock-tab.layers.1", "tabs.png");

    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    opened = settled(c);
    (void)call(c, "ui.set", {{"zoom", 4}});
    zoomed = settled(c);
    if (opened["widgets"].contains("qv-status-fit")) (void)test::click_middle(c, opened["widgets"]["qv-status-fit"]);
    fitted = settled(c);

    (void)call(c, "ui.set", {{"dock", {{"floating", {{"layers", {300, 80}}}}}}});
    floating = settled(c);
    if (floating["widgets"].contains("qv-dock-float.layers"))
      (void)test::click_middle(c, floating["widgets"]["qv-dock-float.layers"]);
    docked = settled(c);

    // The other themes frame their groups: the active tab is a raised tile.
    (void)call(c, "ui.set", {{"theme", "studioLight"}});
    const json framed = settled(c);
    if (!framed["widgets"].contains("qv-dock-tab.layers.2")) return false;
    (void)test::click_middle(c, framed["widgets"]["qv-dock-tab.layers.2"]);
    (void)call(c, "ui.screenshot", {{"path", "framed.png"}});
    chosen = settled(c);
    framed0 = at("qv-dock-tab.layers.0", "framed.png");
    framed2 = at("qv-dock-tab.layers.2", "framed.png");
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(start["widgets"].contains("qv-dock-tab.layers.1")) << start["widgets"];
  EXPECT_FALSE(start["widgets"].contains("qv-status-fit")) << "a Fit button without a document";
  EXPECT_EQ(start["theme"], "Pro");
  // The default theme has compact headers: the active tab takes the body's fill, the others show the
  // header's own fill.
  ASSERT_TRUE(tab0 && tab1);
  EXPECT_EQ(*tab1, (std::array<uint8_t, 3>{0x1a, 0x1a, 0x1c}));
  EXPECT_EQ(*tab0, (std::array<uint8_t, 3>{0x14, 0x14, 0x15}));

  ASSERT_TRUE(opened["widgets"].contains("qv-status-fit")) << opened["widgets"];
  const json fit = opened["widgets"]["qv-status-fit"];
  EXPECT_GT(fit[1].get<double>(), opened["window"]["height"].get<double>() - 40) << "Fit is not in the status bar";
  EXPECT_NEAR(fit[2].get<double>(), opened["window"]["width"].get<double>() - 8, 0.01);
  ASSERT_EQ(opened["views"].size(), 1u);
  ASSERT_EQ(fitted["views"].size(), 1u);
  const double fitted_zoom = opened["views"][0]["zoom"].get<double>();
  EXPECT_EQ(zoomed["views"][0]["zoom"], 4.0);
  EXPECT_NEAR(fitted["views"][0]["zoom"].get<double>(), fitted_zoom, 1e-6);
  EXPECT_EQ(fitted["document"], zoomed["document"]) << "Fit changed the document";

  EXPECT_TRUE(floating["widgets"].contains("qv-dock-float.layers")) << floating["widgets"];
  EXPECT_FALSE(floating["widgets"].contains("qv-dock-tab.layers.0"));
  EXPECT_FALSE(docked["widgets"].contains("qv-dock-float.layers"));
  EXPECT_TRUE(docked["widgets"].contains("qv-dock-tab.layers.0")) << docked["widgets"];

  // The light theme's raised tile over the group's box, which has the surface colour.
  EXPECT_EQ(chosen["theme"], "StudioLight");
  ASSERT_TRUE(framed0 && framed2);
  EXPECT_EQ(*framed2, (std::array<uint8_t, 3>{0xe8, 0xe8, 0xed}));
  EXPECT_EQ(*framed0, (std::array<uint8_t, 3>{0xfc, 0xfc, 0xfd}));
}

}  // namespace
}  // namespace qv::app::window_dock_test
