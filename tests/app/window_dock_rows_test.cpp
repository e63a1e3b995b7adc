// The docked panels' working rows in the real window on SDL's offscreen driver at the sizes people use: a
// 1280 × 800 window at 100 % and a 1280 × 720 one at 200 % (640 × 360 points). In every default
// workspace the Layers list shows at least four rows over its footer, in view once the dock is
// scrolled to it; the Character panel holds all its rows; and a menu taller than the window opens at
// its top, also after another menu of the bar was scrolled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/control_window.hpp"

namespace qv::app::window_dock_rows_test {
namespace {

using nlohmann::json;
using test::call;

struct Size {
  const char* name;
  int width, height;
  const char* scale;
};

constexpr const char* kWorkspaces[] = {"essentials", "photography",   "painting",
                                       "pixelArt",   "graphicAndWeb", "motion"};

bool inside(const json& r, double top, double bottom) {
  return r[1].get<double>() >= top - 0.5 && r[3].get<double>() <= bottom + 0.5;
}

// The layer rows drawn whole between the Layers group's top and its footer, within the window above
// the status bar.
size_t layer_rows_in_view(const json& j) {
  const json& w = j["widgets"];
  if (!w.contains("qv-dock-group.layers") || !w.contains("qv-layers-new-layer") ||
      !w.contains("qv-status-bar"))
    return 0;
  const double top = std::max(w["qv-dock-group.layers"][1].get<double>(), 0.0);
  // The list ends some 10 points above the footer's buttons: a row that it cuts is not counted.
  const double bottom =
      std::min(w["qv-layers-new-layer"][1].get<double>() - 10, w["qv-status-bar"][1].get<double>());
  size_t n = 0;
  for (const json& row : j["layerRows"])
    if (inside(row["rect"], top, bottom)) ++n;
  return n;
}

json menu_title(const json& j, const std::string& label) {
  for (const json& b : j["menuBar"])
    if (b["label"] == label) return b["rect"];
  return nullptr;
}

TEST(WindowDockRows, EveryDefaultWorkspaceKeepsFourLayerRowsAndMenusOpenAtTheirTop) {
  for (const Size& size :
       {Size{"1280 x 800 at 100 %", 1280, 800, "100"}, Size{"1280 x 720 at 200 %", 1280, 720, "200"}}) {
    SCOPED_TRACE(size.name);
    test::TempDir dir;
    std::filesystem::create_directories(dir.path / "config");
    std::ofstream(dir.path / "config" / "preferences.json")
        << R"({"interface": {"uiScale": ")" << size.scale << R"("}})";
    std::map<std::string, json> seen;
    std::vector<std::string> faults;
    WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
      test::WindowSession s{c, {}};
      (void)call(c, "ui.resize", {{"width", size.width}, {"height", size.height}});
      const double points = size.width / (std::string_view(size.scale) == "200" ? 2.0 : 1.0);
      (void)s.inspect_until([&](const json& j) { return j["window"]["width"] == points; });
      (void)test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}});
      for (int i = 0; i < 8; ++i) (void)test::execute_command(c, "layer.duplicate");
      (void)test::execute_command(c, "type.create", {{"x", 10}, {"y", 100}, {"text", "Rows"}, {"size", 40}});
      const auto show = [&](const std::string& key, const json& panels) {
        if (!panels.is_null()) (void)call(c, "ui.set", {{"panels", panels}});
        json j = s.inspect_until([](const json& i) { return i["widgets"].contains("qv-dock-group.layers"); });
        (void)s.widget_rect("qv-dock-group.layers");
        // The wheel over the dock's own scroll bar, right of the groups, until Layers is in view.
        for (int turns = 0; turns < 20; ++turns) {
          j = s.inspect();
          const json& w = j["widgets"];
          if (!w.contains("qv-dock-group.layers") || !w.contains("qv-status-bar")) break;
          if (w["qv-dock-group.layers"][3].get<double>() <= w["qv-status-bar"][1].get<double>() + 0.5) break;
          const json& g = w["qv-dock-group.layers"];
          (void)call(
              c, "ui.wheel",
              {{"x", g[2].get<double>() + 5}, {"y", w["qv-status-bar"][1].get<double>() - 30}, {"dy", -5}});
        }
        seen[key] = s.inspect_until([](const json& i) { return layer_rows_in_view(i) >= 4; });
      };
      for (const char* ws : kWorkspaces) {
        (void)call(c, "ui.menu.invoke", {{"command", std::string("window.workspace.") + ws}});
        show(ws, nullptr);
      }
      (void)call(c, "ui.menu.invoke", {{"command", "window.workspace.essentials"}});
      show("with History and Character", {{"history", true}, {"character", true}});
      // The dock back at its top, where the Character group lies under Color and Properties.
      for (int turns = 0; turns < 20; ++turns) {
        const json w = s.inspect()["widgets"];
        if (!w.contains("qv-dock-scroll") || !w.contains("qv-dock-group.color") ||
            w["qv-dock-group.color"][1].get<double>() >= w["qv-dock-scroll"][1].get<double>() - 0.5)
          break;
        (void)call(c, "ui.wheel",
                   {{"x", w["qv-dock-scroll"][0].get<double>() + 4},
                    {"y", w["qv-dock-scroll"][1].get<double>() + 20},
                    {"dy", 5}});
      }
      seen["Character"] =
          s.inspect_until([](const json& i) { return i["widgets"].contains("qv-char-size"); });
      (void)call(c, "ui.set", {{"dockTabs", {{"character", 1}}}});
      seen["Paragraph"] =
          s.inspect_until([](const json& i) { return i["widgets"].contains("qv-para-space-after"); });
      // The File menu, taller than the short window, opens at its top; scrolled, closed and opened
      // again it is at its top again, and so is the next menu.
      const json bar = s.inspect();
      for (const char* label : {"File", "File", "Image"}) {
        const json title = menu_title(bar, label);
        if (!s.expect(title.is_array(), std::string("no menu title ") + label)) break;
        (void)test::click_middle(c, title);
        const json open = s.inspect_until([](const json& i) { return !i["menuLevels"].empty(); });
        seen[std::string("menu ") + label + std::to_string(seen.size())] = open;
        if (!s.expect(!open["menuLevels"].empty(), std::string("no menu ") + label)) break;
        const json& level = open["menuLevels"][0];
        s.expect(level["scroll"] == 0.0, std::string(label) + " opened scrolled: " + level.dump());
        const json& rect = level["rect"];
        (void)call(c, "ui.wheel",
                   {{"x", (rect[0].get<double>() + rect[2].get<double>()) / 2},
                    {"y", (rect[1].get<double>() + rect[3].get<double>()) / 2},
                    {"dy", -10}});
        (void)s.inspect();
        (void)call(c, "ui.key", {{"key", "Escape"}});
        (void)s.inspect_until([](const json& i) { return i["menuLevels"].empty(); });
      }
      faults = std::move(s.faults);
      return false;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    for (const char* ws : kWorkspaces)
      EXPECT_GE(layer_rows_in_view(seen[ws]), 4u) << ws << " " << seen[ws]["widgets"];
    const json& all = seen["with History and Character"];
    EXPECT_GE(layer_rows_in_view(all), 4u) << all["widgets"];
    // The Character group holds every row of its pages down to the style toggles (the OpenType buttons
    // under them scroll inside it): in the laptop window with the dock at its top each of those rows
    // lies inside the group; at 200 % the group is that tall and the dock scrolls over it.
    for (const char* key : {"Character", "Paragraph"}) {
      const json& w = seen[key]["widgets"];
      ASSERT_TRUE(w.contains("qv-dock-group.character")) << key;
      const json& g = w["qv-dock-group.character"];
      EXPECT_GE(g[3].get<double>() - g[1].get<double>(), 329.5) << key << " " << g;
      if (std::string_view(size.scale) != "100") continue;
      size_t rows = 0;
      for (const auto& [id, rect] : w.items()) {
        if (!(id.starts_with("qv-char-") || id.starts_with("qv-para-")) ||
            id.starts_with("qv-char-opentype") || id.starts_with("qv-char-kerning-preset"))
          continue;
        ++rows;
        EXPECT_TRUE(inside(rect, g[1].get<double>(), g[3].get<double>()))
            << key << " " << id << " " << rect << " " << g;
      }
      EXPECT_GE(rows, 5u) << key << " " << w;
    }
  }
}

}  // namespace
}  // namespace qv::app::window_dock_rows_test
