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
  EXPECT_LT(test::screenshot_brightness(dark, x, y, scale), 80.0);
  EXPECT_GT(test::screenshot_brightness(light, x, y, scale), 150.0);

  EXPECT_TRUE(a["palette"]["widgets"].contains("qv-palette-query")) << a["palette"]["widgets"];
  EXPECT_FALSE(a["paletteClosed"]["widgets"].contains("qv-palette-query"));

  EXPECT_TRUE(a["listOpen"]["panels"]["properties"]);  // opening the list changes nothing
  const json& panels = a["painting"]["panels"];
  EXPECT_EQ(panels["layers"], true) << panels;
  EXPECT_EQ(panels["color"], true) << panels;
  for (const char* off : {"history", "properties", "navigator", "character"}) EXPECT_EQ(panels[off], false) << off;
}

// The workspace box shows its choice in the interface's language: after switching to Japanese in the
// preferences the box's pixels are no longer those of "Essentials".
TEST(WindowTopBar, TheWorkspaceBoxSpeaksTheInterfaceLanguage) {
  test::TempDir dir;
  json box, english_bar, japanese_bar;
  double scale = 1;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    auto inspect = [&] { return call(c, "ui.inspect")["result"]; };
    json w = inspect();
    for (int frames = 0; frames < 20 && !w["widgets"].contains("qv-workspace"); ++frames) w = inspect();
    if (!w["widgets"].contains("qv-workspace")) return false;
    box = w["widgets"]["qv-workspace"];
    scale = w["window"]["pixelsPerPoint"].get<double>();
    english_bar = w["menuBar"];
    (void)call(c, "ui.screenshot", {{"path", "en.png"}});
    const json opened = call(c, "ui.dialog.open", {{"kind", "preferences"}, {"section", "interface"}});
    const json id = opened["result"]["dialog"];
    const std::string apply = "dialog." + id.dump() + ".apply";
    json values, widgets;
    for (int frames = 0; frames < 20 && !widgets.contains(apply); ++frames) {
      const json snap = inspect();
      widgets = snap["widgets"];
      for (const json& d : snap["dialogs"])
        if (d["id"] == id) values = d["fields"]["values"];
    }
    if (!widgets.contains(apply) || !values.is_object()) return false;
    values["interface"]["language"] = "ja";
    (void)call(c, "ui.dialog.set", {{"dialog", id}, {"field", "values"}, {"value", values}});
    (void)test::click_middle(c, widgets[apply]);
    (void)call(c, "ui.dialog.cancel", {{"dialog", id}});
    (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
    japanese_bar = inspect()["menuBar"];
    (void)call(c, "ui.screenshot", {{"path", "ja.png"}});
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(box.is_array()) << "no workspace box";
  ASSERT_FALSE(japanese_bar.empty());
  EXPECT_NE(japanese_bar[0]["label"], english_bar[0]["label"]) << "the language did not change";
  const codecs::DecodedImage en = test::read_screenshot(dir, "en.png"), ja = test::read_screenshot(dir, "ja.png");
  ASSERT_GT(en.width, 0u);
  ASSERT_EQ(en.width, ja.width);
  ASSERT_EQ(en.height, ja.height);
  const size_t px = en.pixel_bytes();
  size_t differing = 0, total = 0;
  // Inside the box, clear of its outline and the arrow at its right end.
  for (double y = box[1].get<double>() + 3; y < box[3].get<double>() - 3; y += 0.5)
    for (double x = box[0].get<double>() + 4; x < box[2].get<double>() - 24; x += 0.5) {
      const size_t at = size_t(y * scale) * en.row_bytes() + size_t(x * scale) * px;
      ++total;
      if (en.pixels[at] != ja.pixels[at] || en.pixels[at + 1] != ja.pixels[at + 1]) ++differing;
    }
  EXPECT_GT(differing, total / 50) << differing << " of " << total << " pixels differ";
}

}  // namespace
}  // namespace qv::app::window_top_bar_test
