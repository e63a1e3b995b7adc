// The docked panels' footers in the window on SDL's offscreen driver, read over the control port: at
// three window sizes in a compact and a roomy theme every footer button lies inside its group's
// rectangle and, unless the column scrolls, above the status bar and the groups within the dock's
// column; the Properties, History and Layers groups keep their least heights in the smallest window, and the
// Actions panel's Record button shows in the screenshot where the port says it is, and a click on it reaches
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_dock_footers_test {
namespace {

using nlohmann::json;
using test::call;

bool inside(const json& r, const json& frame) {
  return r[0].get<double>() >= frame[0].get<double>() - 0.5 &&
         r[1].get<double>() >= frame[1].get<double>() - 0.5 &&
         r[2].get<double>() <= frame[2].get<double>() + 0.5 &&
         r[3].get<double>() <= frame[3].get<double>() + 0.5;
}

double height_of(const json& r) {
  return r[3].get<double>() - r[1].get<double>();
}

// Each group's tab and the footer buttons its body draws, the group's rectangle holding them all.
struct FooterCase {
  const char* group;
  uint64_t tab;
  std::vector<std::string> buttons;
};

const std::vector<FooterCase>& footer_cases() {
  static const std::vector<FooterCase> kCases = {
      {"layers",
       0,
       {"qv-layers-link", "qv-layers-style", "qv-layers-mask", "qv-layers-new-fill", "qv-layers-new-group",
        "qv-layers-new-layer", "qv-layers-delete"}},
      {"history", 0, {"qv-history-delete", "qv-history-snapshot", "qv-history-new-document"}},
      {"history",
       1,
       {"qv-actions-stop", "qv-actions-record", "qv-actions-play", "qv-actions-new", "qv-actions-delete"}},
      {"history", 2, {"qv-comp-previous", "qv-comp-next", "qv-comp-delete", "qv-comp-new", "qv-comp-update"}},
  };
  return kCases;
}

// The least heights the smallest window gives these groups with Color, Properties, History and Layers
// shown, whose minimums together are taller than its column (which then scrolls): Properties, whose body
// scrolls, its header and a row, History three of its rows over its footer, Layers four rows.
constexpr double kPropertiesLeast = 80, kHistoryLeast = 190, kLayersLeast = 312;
constexpr size_t kHistoryRowsLeast = 3;

// A new document with `layers` layers over its Background and a Curves adjustment layer over them,
// the active layer.
bool open_curves_layer(test::ControlClient& c, test::WindowSession& s, int layers) {
  if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true,
                "file.new"))
    return false;
  for (int i = 0; i < layers; ++i) (void)test::execute_command(c, "layer.new.layer");
  return s.expect(test::execute_command(c, "layer.newAdjustmentLayer.curves")["ok"] == true, "curves layer");
}

// The id of the Curves graph among the drawn widgets; empty when none is drawn.
std::string curve_graph_of(const json& widgets) {
  for (const auto& [id, rect] : widgets.items())
    if (id.starts_with("qv-adj-") && id.ends_with("-curve-graph")) return id;
  return {};
}

// The compact theme (the default) and a roomy one, whose bars, margins and group headers are taller.
constexpr const char* kThemes[] = {"pro", "studioLight"};

TEST(WindowDockFooters, FootersStayInsideTheirGroupsAtEveryWindowSize) {
  test::TempDir dir;
  std::vector<std::string> faults;
  std::map<std::string, json> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // A few history rows, and a Curves layer whose graph Properties shows.
    if (!open_curves_layer(c, s, 3)) return false;
    (void)call(c, "ui.set", {{"panels", {{"history", true}}}});
    for (const char* theme : kThemes) {
      s.expect(call(c, "ui.set", {{"theme", theme}})["ok"] == true, theme);
      for (const auto& size : {std::pair{1024, 700}, std::pair{1280, 800}, std::pair{1600, 1000}}) {
        // Plain names, which the lambdas below may capture.
        const int w = size.first, h = size.second;
        const std::string where = std::string(theme) + " " + std::to_string(w) + "x" + std::to_string(h);
        (void)call(c, "ui.resize", {{"width", w}, {"height", h}});
        const json shown =
            s.inspect_until([&](const json& j) { return j["window"]["width"] == w && j["theme"] == theme; });
        if (!s.expect(shown["window"]["width"] == w, "no resize to " + where)) continue;
        for (const FooterCase& fc : footer_cases()) {
          (void)call(c, "ui.set", {{"dockTabs", {{fc.group, fc.tab}}}});
          const std::string probe = fc.buttons.front();
          json j = s.inspect_until([&](const json& i) { return i["widgets"].contains(probe); });
          // A column that scrolls is wheeled down to its bottom, where the footers are.
          for (int turns = 0; turns < 20 && j["widgets"].contains("qv-dock-scroll"); ++turns) {
            const json& bar = j["widgets"]["qv-dock-scroll"];
            if (j["widgets"].contains("qv-dock-group.layers") &&
                j["widgets"]["qv-dock-group.layers"][3].get<double>() <= bar[3].get<double>() + 0.5)
              break;
            (void)call(c, "ui.wheel",
                       {{"x", bar[0].get<double>() + 4}, {"y", bar[3].get<double>() - 20}, {"dy", -5}});
            j = s.inspect_until([&](const json& i) { return i["widgets"].contains(probe); });
          }
          seen[where + " " + fc.group + "." + std::to_string(fc.tab)] = j;
        }
      }
    }
    (void)call(c, "ui.set", {{"theme", "pro"}});
    // The default groups in the large window with Properties sized for its Curves graph, as a drag of
    // its splitter stores it: the graph shows whole and Layers keeps its footer under it.
    (void)call(c, "ui.set",
               {{"panels", {{"history", false}}}, {"dock", {{"heights", {{"properties", 440}}}}}});
    (void)call(c, "ui.resize", {{"width", 1600}, {"height", 1000}});
    seen["large"] = s.inspect_until([&](const json& j) {
      return j["window"]["width"] == 1600 && !j["widgets"].contains("qv-dock-group.history");
    });
    (void)call(c, "ui.set", {{"dock", {{"heights", json::object()}}}});
    (void)call(c, "ui.set", {{"panels", {{"history", true}}}});
    // A click on Record at the default size starts a new action, which the list shows.
    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 800}});
    (void)s.inspect_until([&](const json& j) { return j["window"]["width"] == 1280; });
    (void)call(c, "ui.set", {{"dockTabs", {{"history", 1}}}});
    (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-actions-record"); });
    seen["shot"] = s.screenshot("actions.png");
    if (s.click_widget("qv-actions-record"))
      seen["recorded"] =
          s.inspect_until([](const json& j) { return j["widgets"].contains("qv-action-row.0"); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  for (const char* theme : kThemes)
    for (const char* size : {"1024x700", "1280x800", "1600x1000"}) {
      for (const FooterCase& fc : footer_cases()) {
        // The roomy themes' History list has no footer.
        if (std::string_view(theme) != "pro" && std::string_view(fc.group) == "history" && fc.tab == 0)
          continue;
        const std::string key =
            std::string(theme) + " " + size + " " + fc.group + "." + std::to_string(fc.tab);
        const json& w = seen[key]["widgets"];
        ASSERT_TRUE(w.contains("qv-status-bar")) << key;
        const json& bar = w["qv-status-bar"];
        const std::string group = std::string("qv-dock-group.") + fc.group;
        ASSERT_TRUE(w.contains(group)) << key;
        const json& frame = w[group];
        // No docked group reaches under the status bar, unless the groups at their least heights
        // are taller than the column, which then scrolls.
        for (const char* g : {"color", "properties", "history", "layers"}) {
          const std::string id = std::string("qv-dock-group.") + g;
          ASSERT_TRUE(w.contains(id)) << key << " " << id;
          if (!w.contains("qv-dock-scroll")) {
            EXPECT_LE(w[id][3].get<double>(), bar[1].get<double>()) << key << " " << id << " " << w[id];
          }
        }
        for (const std::string& b : fc.buttons) {
          ASSERT_TRUE(w.contains(b)) << key << " " << b;
          EXPECT_TRUE(inside(w[b], frame)) << key << " " << b << " " << w[b] << " outside " << frame;
          if (!w.contains("qv-dock-scroll")) {
            EXPECT_LE(w[b][3].get<double>(), bar[1].get<double>()) << key << " " << b;
          }
        }
      }
    }
  // The smallest window: usable heights, and several history rows in view above the footer.
  const json& small = seen["pro 1024x700 history.0"]["widgets"];
  EXPECT_GE(height_of(small["qv-dock-group.properties"]), kPropertiesLeast)
      << small["qv-dock-group.properties"];
  const json& history = small["qv-dock-group.history"];
  EXPECT_GE(height_of(history), kHistoryLeast) << history;
  EXPECT_GE(height_of(small["qv-dock-group.layers"]), kLayersLeast) << small["qv-dock-group.layers"];
  size_t rows = 0;
  for (const auto& [id, rect] : small.items())
    if (id.starts_with("qv-history-row.") && inside(rect, history) &&
        rect[3].get<double>() <= small["qv-history-delete"][1].get<double>())
      ++rows;
  EXPECT_GE(rows, kHistoryRowsLeast);
  // The Curves graph shown whole inside the sized Properties group, the Layers footer inside its group.
  const json& large = seen["large"]["widgets"];
  EXPECT_TRUE(inside(large["qv-layers-new-layer"], large["qv-dock-group.layers"]))
      << large["qv-layers-new-layer"] << " outside " << large["qv-dock-group.layers"];
  const std::string graph = curve_graph_of(large);
  ASSERT_FALSE(graph.empty()) << "no Curves graph in Properties";
  EXPECT_TRUE(inside(large[graph], large["qv-dock-group.properties"]))
      << large[graph] << " outside " << large["qv-dock-group.properties"];

  // The Record dot is drawn where the port says the button is: its middle shows the dot's colour,
  // its corner the bar's ground.
  const json& record = seen["shot"]["widgets"]["qv-actions-record"];
  ASSERT_TRUE(record.is_array()) << seen["shot"]["widgets"];
  const double ppp = seen["shot"]["window"]["pixelsPerPoint"].get<double>();
  const std::filesystem::path shot = dir.path / "files" / "actions.png";
  const auto dot = test::screenshot_pixel(shot, (record[0].get<double>() + record[2].get<double>()) / 2,
                                          (record[1].get<double>() + record[3].get<double>()) / 2, ppp);
  const auto ground =
      test::screenshot_pixel(shot, record[0].get<double>() + 1, record[1].get<double>() + 1, ppp);
  ASSERT_TRUE(dot && ground);
  int apart = 0;
  for (size_t i = 0; i < 3; ++i) apart = std::max(apart, std::abs(int((*dot)[i]) - int((*ground)[i])));
  EXPECT_GT(apart, 40) << "no Record dot where the button is";

  ASSERT_TRUE(seen.contains("recorded"));
  EXPECT_TRUE(seen["recorded"]["widgets"].contains("qv-action-row.0")) << "Record did not start an action";
  EXPECT_TRUE(seen["recorded"]["widgets"].contains("qv-actions-stop"));
}

// The default dock with a Curves layer selected: from 1280 x 800 up, in both themes, Properties shows
// the whole graph without a scroll or a drag, and the Color and Layers groups above and below it keep
// their minimums (Layers four rows) with the Layers footer in view.
TEST(WindowDockFooters, TheDefaultPropertiesShowTheWholeCurvesGraph) {
  test::TempDir dir;
  std::vector<std::string> faults;
  std::map<std::string, json> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!open_curves_layer(c, s, 1)) return false;
    for (const char* theme : kThemes) {
      s.expect(call(c, "ui.set", {{"theme", theme}})["ok"] == true, theme);
      for (const auto& size : {std::pair{1280, 800}, std::pair{1600, 1000}, std::pair{1920, 1200}}) {
        const int w = size.first, h = size.second;
        const std::string where = std::string(theme) + " " + std::to_string(w) + "x" + std::to_string(h);
        (void)call(c, "ui.resize", {{"width", w}, {"height", h}});
        seen[where] = s.inspect_until([&](const json& j) {
          if (j["window"]["width"] != w || j["theme"] != theme) return false;
          return !curve_graph_of(j["widgets"]).empty();
        });
      }
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_FALSE(seen.empty());
  for (const auto& [where, j] : seen) {
    const json& w = j["widgets"];
    const std::string graph = curve_graph_of(w);
    ASSERT_FALSE(graph.empty()) << where << ": no Curves graph in Properties";
    const json& properties = w["qv-dock-group.properties"];
    EXPECT_TRUE(inside(w[graph], properties))
        << where << ": the graph " << w[graph] << " outside " << properties << "; color "
        << w["qv-dock-group.color"] << ", layers " << w["qv-dock-group.layers"];
    EXPECT_GE(height_of(w["qv-dock-group.color"]), 80.0) << where << " " << w["qv-dock-group.color"];
    EXPECT_GE(height_of(w["qv-dock-group.layers"]), 312.0) << where << " " << w["qv-dock-group.layers"];
    EXPECT_TRUE(inside(w["qv-layers-new-layer"], w["qv-dock-group.layers"]))
        << where << ": " << w["qv-layers-new-layer"] << " outside " << w["qv-dock-group.layers"];
    EXPECT_LE(w["qv-dock-group.layers"][3].get<double>(), w["qv-status-bar"][1].get<double>()) << where;
  }
}

}  // namespace
}  // namespace qv::app::window_dock_footers_test
