// The preset lists in the real window on SDL's offscreen driver, driven over the control port as a user
// would: the Tool Presets window lists the built-in presets and a click on one takes its tool and
// options, the Preset Manager lists the brushes and a click on
// one puts its name in the rename field, and a Brushes group's header closes and opens its group.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "codecs/png/png.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_preset_lists_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowPresetLists, ToolPresetsThePresetManagersListAndABrushGroupsHeader) {
  test::TempDir dir;
  json tools, taken, manager, managed, brushes, folded;
  std::string first_group;
  std::vector<std::string> group_rows;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    (void)call(c, "ui.screenshot", {{"path", "before.png"}});
    (void)call(c, "ui.menu.invoke", {{"command", "window.panel.toolPresets"}});
    (void)w.widget_rect("qv-tool-preset:Radial Gradient");
    tools = w.inspect();
    (void)call(c, "ui.screenshot", {{"path", "tools.png"}});
    if (w.click_widget("qv-tool-preset:Radial Gradient"))
      taken = w.inspect_until([](const json& j) { return j["tool"] == "Gradient"; });
    (void)call(c, "ui.menu.invoke", {{"command", "window.panel.toolPresets"}});

    manager = call(c, "ui.menu.invoke", {{"command", "edit.presets.presetManager"}});
    if (w.click_widget("qv-preset-manager-row.2"))
      managed = w.inspect_until([](const json& j) {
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
      if (g.starts_with("qv-brushes-group:") && gr[1].get<double>() > top)
        next = std::min(next, gr[1].get<double>());
    for (const auto& [k, v] : brushes["widgets"].items())
      if (k.starts_with("qv-brushes-row:") && v[1].get<double>() > top && v[1].get<double>() < next)
        group_rows.push_back(k);
    if (first_group.empty() || !w.click_widget(first_group)) return false;
    folded = w.inspect_until([&](const json& j) {
      return std::none_of(group_rows.begin(), group_rows.end(),
                          [&](const std::string& k) { return j["widgets"].contains(k); });
    });
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;

  for (const char* row : {"qv-tool-preset:Soft Round 100 px", "qv-tool-preset:Clone Soft 40 px",
                          "qv-tool-preset:Radial Gradient"})
    EXPECT_TRUE(tools["widgets"].contains(row)) << row << " " << tools["widgets"];
  EXPECT_FALSE(tools["widgets"].contains("qv-tool-presets-empty"));
  EXPECT_TRUE(tools["widgets"].contains("qv-tool-presets-new"));
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage shot = test::read_screenshot(dir, "tools.png");
  EXPECT_TRUE(test::pixels_differ(before, shot, tools["widgets"]["qv-tool-preset:Radial Gradient"],
                                  tools["window"]["pixelsPerPoint"].get<double>()))
      << "the row is drawn where the snapshot says";
  ASSERT_TRUE(taken.is_object()) << "a click on the row did not make the Gradient tool current";
  EXPECT_EQ(taken["tool"], "Gradient") << [&] {
    json t = taken;
    t.erase("widgets");
    return t.dump().substr(0, 3000);
  }();
  EXPECT_EQ(taken["toolOptions"]["gradient_style"], "radial") << taken["toolOptions"];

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
  for (const std::string& k : group_rows)
    EXPECT_FALSE(folded["widgets"].contains(k)) << k << " still under its closed header";
}

// The Styles window lists the built-in styles, each cell showing its own composited swatch: inside the
// plain "Default Style (None)" is its light grey square, and beside the square, where the plain swatch
// is empty, "White Stroke" shows its stroke.
TEST(WindowPresetLists, TheStylesWindowShowsEachStylesSwatch) {
  test::TempDir dir;
  json shown;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    (void)call(c, "ui.menu.invoke", {{"command", "window.panel.styles"}});
    (void)w.widget_rect("qv-preset:styles/White Stroke");
    shown =
        w.inspect_until([](const json& j) { return j["widgets"].contains("qv-preset:styles/White Stroke"); });
    (void)call(c, "ui.screenshot", {{"path", "styles.png"}});
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  const json& widgets = shown["widgets"];
  ASSERT_TRUE(widgets.contains("qv-preset:styles/Default Style (None)")) << widgets;
  ASSERT_TRUE(widgets.contains("qv-preset:styles/White Stroke")) << widgets;
  EXPECT_TRUE(widgets.contains("qv-preset-group:styles/Buttons")) << widgets;
  // The window sizes itself to what it holds: the list keeps rows of cells in view, not a strip.
  ASSERT_TRUE(widgets.contains("qv-window.preset-window-styles")) << widgets;
  EXPECT_GE(widgets["qv-window.preset-window-styles"][3].get<double>() -
                widgets["qv-window.preset-window-styles"][1].get<double>(),
            300.0);
  const double ppp = shown["window"]["pixelsPerPoint"].get<double>();
  const codecs::DecodedImage shot = test::read_screenshot(dir, "styles.png");
  // The pixel at fractions (fx, fy) of the cell.
  const auto at = [&](const char* key, double fx, double fy) -> std::optional<std::array<int, 3>> {
    const json& g = widgets[key];
    const double x0 = g[0].get<double>(), y0 = g[1].get<double>(), x1 = g[2].get<double>(),
                 y1 = g[3].get<double>();
    const auto x = static_cast<size_t>((x0 + (x1 - x0) * fx) * ppp),
               y = static_cast<size_t>((y0 + (y1 - y0) * fy) * ppp);
    if (x >= shot.width || y >= shot.height || shot.pixel_bytes() < 3) return std::nullopt;
    const size_t o = y * shot.row_bytes() + x * shot.pixel_bytes();
    return std::array<int, 3>{shot.pixels[o], shot.pixels[o + 1], shot.pixels[o + 2]};
  };
  const auto inside = at("qv-preset:styles/Default Style (None)", 0.5, 0.3);
  const auto plain_side = at("qv-preset:styles/Default Style (None)", 0.175, 0.3);
  const auto stroke_side = at("qv-preset:styles/White Stroke", 0.175, 0.3);
  ASSERT_TRUE(inside && plain_side && stroke_side) << shot.width << "x" << shot.height;
  EXPECT_GT((*inside)[0], 180);
  EXPECT_LT(std::abs((*inside)[0] - (*inside)[2]), 8) << "grey";
  EXPECT_LT((*plain_side)[0], 100) << "the cell's dark background";
  EXPECT_GT((*stroke_side)[0], 150) << "the white stroke";
}

}  // namespace
}  // namespace qv::app::window_preset_lists_test
