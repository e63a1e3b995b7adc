// The preset lists in the real window on SDL's offscreen driver, driven over the control port as a user
// would: the Tool Presets window says it has none, the Preset Manager lists the brushes and a click on
// one puts its name in the rename field, and a Brushes group's header closes and opens its group.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/png/png.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_preset_lists_test {
namespace {

using nlohmann::json;
using test::call;

// Whether any pixel inside the rectangle (points, scaled by `ppp`) differs between two screenshots.
bool pixels_differ(const codecs::DecodedImage& a, const codecs::DecodedImage& b, const json& rect, double ppp) {
  if (a.width != b.width || a.height != b.height || !rect.is_array() || rect.size() != 4) return false;
  const auto at = [&](size_t i, uint32_t limit) {
    return static_cast<uint32_t>(std::clamp(rect[i].get<double>() * ppp, 0.0, static_cast<double>(limit)));
  };
  for (uint32_t y = at(1, a.height); y < at(3, a.height); ++y)
    for (uint32_t x = at(0, a.width); x < at(2, a.width); ++x) {
      const size_t o = y * a.row_bytes() + size_t{x} * a.pixel_bytes();
      if (!std::equal(a.pixels.begin() + o, a.pixels.begin() + o + 3, b.pixels.begin() + o)) return true;
    }
  return false;
}

TEST(WindowPresetLists, NoToolPresetsThePresetManagersListAndABrushGroupsHeader) {
  test::TempDir dir;
  json tools, manager, managed, brushes, folded;
  std::string first_group;
  std::vector<std::string> group_rows;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    (void)call(c, "ui.screenshot", {{"path", "before.png"}});
    (void)call(c, "ui.menu.invoke", {{"command", "window.panel.toolPresets"}});
    (void)w.widget_rect("qv-tool-presets-empty");
    tools = w.inspect();
    (void)call(c, "ui.screenshot", {{"path", "tools.png"}});
    (void)call(c, "ui.menu.invoke", {{"command", "window.panel.toolPresets"}});

    manager = call(c, "ui.menu.invoke", {{"command", "edit.presets.presetManager"}});
    if (w.click_widget("qv-preset-manager-row.2")) managed = w.inspect_until([](const json& j) {
      return !j["dialogs"].empty() && j["dialogs"].back()["fields"].value("selected", 0) == 2;
    });
    if (!managed.is_null() && !managed["dialogs"].empty())
      (void)call(c, "ui.dialog.cancel", {{"dialog", managed["dialogs"].back()["id"]}});

    (void)call(c, "ui.key", {{"key", "F5"}});
    if (!w.click_widget("qv-brush-tab-brushes")) return false;
    brushes = w.inspect_until([](const json& j) {
      for (const auto& [k, v] : j["widgets"].items())
        if (k.starts_with("qv-brushes-group:")) return true;
      return false;
    });
    // The topmost header's group, and its rows: those between it and the next header.
    double top = 1e9, next = 1e9;
    for (const auto& [g, gr] : brushes["widgets"].items())
      if (g.starts_with("qv-brushes-group:") && gr[1].get<double>() < top) {
        top = gr[1].get<double>();
        first_group = g;
      }
    for (const auto& [g, gr] : brushes["widgets"].items())
      if (g.starts_with("qv-brushes-group:") && gr[1].get<double>() > top) next = std::min(next, gr[1].get<double>());
    for (const auto& [k, v] : brushes["widgets"].items())
      if (k.starts_with("qv-brushes-row:") && v[1].get<double>() > top && v[1].get<double>() < next) group_rows.push_back(k);
    if (first_group.empty() || !w.click_widget(first_group)) return false;
    folded = w.inspect_until([&](const json& j) {
      return std::none_of(group_rows.begin(), group_rows.end(), [&](const std::string& k) { return j["widgets"].contains(k); });
    });
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;

  ASSERT_TRUE(tools["widgets"].contains("qv-tool-presets-empty")) << tools["widgets"];
  EXPECT_TRUE(tools["widgets"].contains("qv-tool-presets-new"));
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage shot = test::read_screenshot(dir, "tools.png");
  EXPECT_TRUE(pixels_differ(before, shot, tools["widgets"]["qv-tool-presets-empty"],
                            tools["window"]["pixelsPerPoint"].get<double>()))
      << "the text is drawn where the snapshot says";

  ASSERT_EQ(manager["ok"], true) << manager;
  ASSERT_TRUE(managed.is_object() && !managed["dialogs"].empty()) << managed;
  const json& fields = managed["dialogs"].back()["fields"];
  EXPECT_EQ(fields["__prefsui"], "presets");
  EXPECT_EQ(fields["kind"], "brushes");
  EXPECT_EQ(fields["selected"], 2);
  EXPECT_TRUE(fields["newName"].is_string() && !fields["newName"].get<std::string>().empty()) << fields;

  ASSERT_FALSE(first_group.empty()) << brushes["widgets"];
  ASSERT_FALSE(group_rows.empty()) << brushes["widgets"];
  ASSERT_TRUE(folded["widgets"].contains(first_group)) << "the header stays";
  for (const std::string& k : group_rows) EXPECT_FALSE(folded["widgets"].contains(k)) << k << " still under its closed header";
}

// The Styles window lists the built-in styles, each cell showing its own composited swatch: the plain
// square of "Default Style (None)" and the blue glass of "Glass" differ where the swatches are drawn.
TEST(WindowPresetLists, TheStylesWindowShowsEachStylesSwatch) {
  test::TempDir dir;
  json shown;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    (void)call(c, "ui.menu.invoke", {{"command", "window.panel.styles"}});
    (void)w.widget_rect("qv-preset:styles/Glass");
    shown = w.inspect_until([](const json& j) { return j["widgets"].contains("qv-preset:styles/Glass"); });
    (void)call(c, "ui.screenshot", {{"path", "styles.png"}});
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  const json& widgets = shown["widgets"];
  ASSERT_TRUE(widgets.contains("qv-preset:styles/Default Style (None)")) << widgets;
  ASSERT_TRUE(widgets.contains("qv-preset:styles/Glass")) << widgets;
  EXPECT_TRUE(widgets.contains("qv-preset-group:styles/Buttons")) << widgets;
  const double ppp = shown["window"]["pixelsPerPoint"].get<double>();
  const auto centre = [&](const char* key) {
    const json& g = widgets[key];
    return test::screenshot_pixel(dir.path / "files" / "styles.png", (g[0].get<double>() + g[2].get<double>()) / 2,
                                  (g[1].get<double>() + g[3].get<double>()) / 2, ppp);
  };
  const auto plain = centre("qv-preset:styles/Default Style (None)"), glass = centre("qv-preset:styles/Glass");
  ASSERT_TRUE(plain && glass);
  EXPECT_NE(*plain, *glass);
  // The plain swatch's middle is its light grey square, whatever the panel's own colours.
  EXPECT_GT(int((*plain)[0]), 180);
  EXPECT_LT(std::abs(int((*plain)[0]) - int((*plain)[2])), 8);
  EXPECT_GT(int((*glass)[2]), int((*glass)[0])) << "the glass is blue";
}

}  // namespace
}  // namespace qv::app::window_preset_lists_test
