// The controls at the end of the menu bar's row in the window on SDL's offscreen driver, driven through
// the control port as a user would: the theme button turns the window light, the search button opens
// the command palette, and the workspace box switches the panels.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_top_bar_test {
namespace {

using nlohmann::json;
using test::call;

// The mean of the red, green and blue bytes of the screenshot's pixel at a point.
double brightness(const codecs::DecodedImage& image, double x, double y, double scale) {
  const size_t px = image.pixel_bytes();
  const size_t at = size_t(y * scale) * image.row_bytes() + size_t(x * scale) * px;
  return (image.pixels[at] + image.pixels[at + 1] + image.pixels[at + 2]) / 3.0;
}

TEST(WindowTopBar, ThemeSearchAndWorkspaceControlsAnswerClicks) {
  test::TempDir dir;
  std::map<std::string, json> a;  // checked on the test's thread once the window has closed
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    auto inspect = [&] { return call(c, "ui.inspect")["result"]; };
    json w = inspect();
    for (int frames = 0; frames < 20 && !w["widgets"].contains("qv-theme"); ++frames) w = inspect();
    a["start"] = w;
    if (!w["widgets"].contains("qv-theme")) return false;
    const json widgets = w["widgets"];
    a["dark"] = call(c, "ui.screenshot", {{"path", "dark.png"}});
    test::click_middle(c, widgets["qv-theme"]);
    a["theme1"] = inspect();
    test::click_middle(c, widgets["qv-theme"]);
    a["theme2"] = inspect();
    a["light"] = call(c, "ui.screenshot", {{"path", "light.png"}});

    test::click_middle(c, widgets["qv-search"]);
    a["palette"] = inspect();
    test::click_middle(c, widgets["qv-search"]);  // the same button closes it
    a["paletteClosed"] = inspect();

    // The box's list opens under it, one row a line of text high (the box's height less its padding)
    // with the item spacing between; "Painting" is the third row.
    const json& box = widgets["qv-workspace"];
    test::click_middle(c, box);
    a["listOpen"] = inspect();
    const double top = box[1].get<double>(), bottom = box[3].get<double>(), line = bottom - top - 8;
    const double y = bottom + 8 + 2 * (line + 6) + line / 2;
    call(c, "ui.click", {{"x", box[0].get<double>() + 20}, {"y", y}});
    a["painting"] = inspect();
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(a.contains("painting")) << a["start"];

  const json& start = a["start"];
  EXPECT_EQ(start["theme"], "Pro");
  for (const char* id : {"qv-theme", "qv-search", "qv-workspace"}) EXPECT_TRUE(start["widgets"].contains(id)) << id;
  EXPECT_FALSE(start["widgets"].contains("qv-palette-query"));
  EXPECT_EQ(a["theme1"]["theme"], "ProMedium");
  EXPECT_EQ(a["theme2"]["theme"], "StudioLight");

  // What the user sees: the menu bar's row, left of the controls, turned from dark to light.
  const codecs::DecodedImage dark = test::read_screenshot(dir, "dark.png");
  const codecs::DecodedImage light = test::read_screenshot(dir, "light.png");
  ASSERT_GT(dark.width, 0u);
  ASSERT_EQ(dark.width, light.width);
  const double scale = start["window"]["pixelsPerPoint"].get<double>();
  const json& theme = start["widgets"]["qv-theme"];
  const double x = theme[0].get<double>() - 40, y = (theme[1].get<double>() + theme[3].get<double>()) / 2;
  EXPECT_LT(brightness(dark, x, y, scale), 80.0);
  EXPECT_GT(brightness(light, x, y, scale), 150.0);

  EXPECT_TRUE(a["palette"]["widgets"].contains("qv-palette-query")) << a["palette"]["widgets"];
  EXPECT_FALSE(a["paletteClosed"]["widgets"].contains("qv-palette-query"));

  EXPECT_TRUE(a["listOpen"]["panels"]["properties"]);  // opening the list changes nothing
  const json& panels = a["painting"]["panels"];
  EXPECT_EQ(panels["layers"], true) << panels;
  EXPECT_EQ(panels["color"], true) << panels;
  for (const char* off : {"history", "properties", "navigator", "character"}) EXPECT_EQ(panels[off], false) << off;
}

}  // namespace
}  // namespace qv::app::window_top_bar_test
