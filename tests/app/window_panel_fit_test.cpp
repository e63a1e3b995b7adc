// The docked panels at the window's sizes on SDL's offscreen driver, read over the control port: the
// Navigator's picture and its zoom rows and the Histogram's graph lie inside their group at the default
// layout, in a small window and in a short wide group, for a portrait page and a long strip; the
// footers of the list panels stay inside their groups in a 1280 × 720 window; hints wrap inside their
// group; and the floating panel windows keep within a small window.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_panel_fit_test {
namespace {

using nlohmann::json;
using test::call;

bool inside(const json& r, const json& frame) {
  return r.is_array() && frame.is_array() && r[0].get<double>() >= frame[0].get<double>() - 0.5 &&
         r[1].get<double>() >= frame[1].get<double>() - 0.5 && r[2].get<double>() <= frame[2].get<double>() + 0.5 &&
         r[3].get<double>() <= frame[3].get<double>() + 0.5;
}

double width_of(const json& r) { return r[2].get<double>() - r[0].get<double>(); }
double height_of(const json& r) { return r[3].get<double>() - r[1].get<double>(); }

// The inspection once the window has the size and the widget `probe` shows, and then once a second
// look finds it where the first did: a dock laying out a new set moves it over a few frames.
json settled(test::WindowSession& s, int width, const std::string& probe) {
  (void)s.inspect_until([&](const json& j) { return j["window"]["width"] == width && j["widgets"].contains(probe); });
  (void)s.widget_rect(probe);
  return s.inspect();
}

struct NavigatorCase {
  const char* name;
  int width, height;
  double dock_width;    // 0: the default
  double group_height;  // 0: none stored
};

TEST(WindowPanelFit, TheNavigatorAndHistogramFitTheirGroup) {
  test::TempDir dir;
  std::vector<std::string> faults;
  std::map<std::string, json> seen;
  static const NavigatorCase kCases[] = {{"default 1600x1000", 1600, 1000, 0, 0},
                                         {"default 1280x720", 1280, 720, 0, 0},
                                         // Short and wide: a wide dock with the group dragged to its least.
                                         {"short and wide", 1600, 1000, 520, 130}};
  struct Page {
    const char* name;
    int width, height;
  };
  static const Page kPages[] = {{"portrait", 2480, 3508}, {"landscape", 3508, 2480}, {"strip", 30000, 500}};
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    for (const Page& page : kPages) {
      if (!s.expect(test::execute_command(c, "file.new", {{"width", page.width}, {"height", page.height}})["ok"] == true,
                    "file.new"))
        return false;
      (void)call(c, "ui.set", {{"panels", {{"navigator", true}}}});
      for (const NavigatorCase& nc : kCases) {
        (void)call(c, "ui.resize", {{"width", nc.width}, {"height", nc.height}});
        json dock = {{"heights", json::object()}};
        if (nc.group_height > 0) dock["heights"]["navigator"] = nc.group_height;
        (void)call(c, "ui.set", {{"dock", dock}, {"dockWidth", nc.dock_width > 0 ? nc.dock_width : 290.0}});
        const std::string key = std::string(page.name) + " " + nc.name;
        (void)call(c, "ui.set", {{"dockTabs", {{"navigator", 0}}}});
        seen[key + " navigator"] = settled(s, nc.width, "qv-navigator-zoom.fit");
        (void)call(c, "ui.set", {{"dockTabs", {{"navigator", 1}}}});
        seen[key + " histogram"] = settled(s, nc.width, "qv-dock-group.navigator");
      }
      (void)call(c, "ui.set", {{"dock", {{"heights", json::object()}}}, {"dockWidth", 290}});
      (void)test::execute_command(c, "file.close", {{"save", false}});
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  for (const Page& page : kPages)
    for (const NavigatorCase& nc : kCases) {
      const std::string key = std::string(page.name) + " " + nc.name;
      const json& w = seen[key + " navigator"]["widgets"];
      ASSERT_TRUE(w.contains("qv-dock-group.navigator")) << key;
      const json& group = w["qv-dock-group.navigator"];
      if (nc.dock_width > 0) {
        EXPECT_GT(width_of(group), 2 * height_of(group)) << key << " is not short and wide: " << group;
      }
      // The zoom presets and the slider's row are in the group, under the picture.
      EXPECT_TRUE(inside(w["qv-navigator-zoom.fit"], group)) << key << " " << w["qv-navigator-zoom.fit"] << " outside "
                                                             << group;
      ASSERT_TRUE(w.contains("qv-navigator-picture")) << key;
      ASSERT_TRUE(w.contains("qv-navigator-zoom-row")) << key;
      const json& picture = w["qv-navigator-picture"];
      const json& rows = w["qv-navigator-zoom-row"];
      EXPECT_TRUE(inside(picture, group)) << key << " picture " << picture << " outside " << group;
      EXPECT_TRUE(inside(rows, group)) << key << " zoom rows " << rows << " outside " << group;
      EXPECT_LE(picture[3].get<double>(), rows[1].get<double>() + 0.5) << key << " picture over the zoom rows";
      // The page's aspect, to the rounding of a point on either side.
      const double aspect = static_cast<double>(page.width) / page.height;
      EXPECT_NEAR(width_of(picture), height_of(picture) * aspect, 1.5 * aspect + 1.5) << key << " " << picture;
      // The picture takes the room: a strip spans the group less its margins, a page reaches the
      // height the rows leave or the group's width.
      if (page.width > page.height * 10) {
        EXPECT_GE(width_of(picture), width_of(group) - 48) << key << " " << picture;
      } else {
        EXPECT_GE(height_of(picture), 12) << key << " " << picture;
      }
      const json& h = seen[key + " histogram"]["widgets"];
      ASSERT_TRUE(h.contains("qv-histogram-graph")) << key;
      EXPECT_TRUE(inside(h["qv-histogram-graph"], h["qv-dock-group.navigator"]))
          << key << " histogram " << h["qv-histogram-graph"] << " outside " << h["qv-dock-group.navigator"];
    }
  // The default layout of the large window shows a picture of some size, not a sliver.
  EXPECT_GE(height_of(seen["portrait default 1600x1000 navigator"]["widgets"]["qv-navigator-picture"]), 60);
}

// A tab of a group, the panels shown besides the default set, and the footer buttons its body draws.
struct FooterCase {
  const char* group;
  uint64_t tab;
  const char* also_shown;  // a group shown besides Color, Properties and Layers, or none
  std::vector<std::string> buttons;
};

TEST(WindowPanelFit, FootersStayInsideTheirGroupsInASmallWindow) {
  static const std::vector<FooterCase> kCases = {
      {"layers", 0, nullptr, {"qv-layers-new-layer", "qv-layers-delete"}},
      {"layers", 1, nullptr, {"qv-channels-plus", "qv-channels-trash"}},
      {"layers", 2, nullptr, {"qv-paths-action.new", "qv-paths-action.fill"}},
      {"color", 2, nullptr, {"qv-gradients-new", "qv-gradients-delete", "qv-gradients-new-group"}},
      {"color", 3, nullptr, {"qv-patterns-new", "qv-patterns-delete", "qv-patterns-new-group"}},
      {"layers", 0, "navigator", {"qv-layers-new-layer", "qv-layers-delete"}},
      {"history", 1, "history", {"qv-actions-new", "qv-actions-delete"}},
      {"history", 2, "history", {"qv-comp-new", "qv-comp-delete"}},
  };
  test::TempDir dir;
  std::vector<std::string> faults;
  std::map<size_t, json> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 2480}, {"height", 3508}})["ok"] == true, "file.new"))
      return false;
    (void)test::execute_command(c, "layer.new.layer");
    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 720}});
    for (size_t i = 0; i < kCases.size(); ++i) {
      const FooterCase& fc = kCases[i];
      json panels = {{"color", true}, {"properties", true}, {"layers", true}, {"history", false},
                     {"navigator", false}, {"character", false}};
      if (fc.also_shown) panels[fc.also_shown] = true;
      (void)call(c, "ui.set", {{"panels", panels}, {"dockTabs", {{fc.group, fc.tab}}}});
      json j = settled(s, 1280, "qv-dock-group." + std::string(fc.group));
      // A column that scrolls is wheeled down to its bottom, where the lists' footers are.
      for (int turns = 0; turns < 20 && j["widgets"].contains("qv-dock-scroll"); ++turns) {
        const json& bar = j["widgets"]["qv-dock-scroll"];
        if (j["widgets"]["qv-dock-group.layers"][3].get<double>() <= bar[3].get<double>() + 0.5) break;
        (void)call(c, "ui.wheel", {{"x", bar[0].get<double>() + 4}, {"y", bar[3].get<double>() - 20}, {"dy", -5}});
        j = settled(s, 1280, "qv-dock-group." + std::string(fc.group));
      }
      seen[i] = j;
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  for (size_t i = 0; i < kCases.size(); ++i) {
    const FooterCase& fc = kCases[i];
    const std::string key = std::string(fc.group) + "." + std::to_string(fc.tab) + " with " +
                            (fc.also_shown ? fc.also_shown : "the default set");
    const json& w = seen[i]["widgets"];
    const json& group = w["qv-dock-group." + std::string(fc.group)];
    ASSERT_TRUE(group.is_array()) << key;
    ASSERT_TRUE(w.contains("qv-status-bar")) << key;
    for (const std::string& b : fc.buttons) {
      ASSERT_TRUE(w.contains(b)) << key << " " << b;
      EXPECT_TRUE(inside(w[b], group)) << key << " " << b << " " << w[b] << " outside " << group;
      EXPECT_GT(width_of(w[b]), 0) << key << " " << b << " not drawn";
      EXPECT_LE(w[b][3].get<double>(), w["qv-status-bar"][1].get<double>() + 0.5) << key << " " << b;
    }
  }
}

TEST(WindowPanelFit, HintsWrapInsideTheirGroups) {
  test::TempDir dir;
  std::vector<std::string> faults;
  json swatches, paths;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new"))
      return false;
    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 720}});
    (void)call(c, "ui.set", {{"dockTabs", {{"color", 1}, {"layers", 2}}}});
    swatches = settled(s, 1280, "qv-swatches-hint");
    paths = settled(s, 1280, "qv-paths-hint");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  // Within the group's sides; the lists they sit under scroll, so their height is the body's to show.
  const auto within_sides = [](const json& r, const json& frame) {
    return r.is_array() && frame.is_array() && r[0].get<double>() >= frame[0].get<double>() - 0.5 &&
           r[2].get<double>() <= frame[2].get<double>() + 0.5;
  };
  const json& sw = swatches["widgets"];
  EXPECT_TRUE(within_sides(sw["qv-swatches-hint"], sw["qv-dock-group.color"]))
      << sw["qv-swatches-hint"] << " outside " << sw["qv-dock-group.color"];
  const json& pw = paths["widgets"];
  ASSERT_TRUE(pw.contains("qv-paths-hint"));
  EXPECT_TRUE(within_sides(pw["qv-paths-hint"], pw["qv-dock-group.layers"]))
      << pw["qv-paths-hint"] << " outside " << pw["qv-dock-group.layers"];
  // Wrapped, not cut: the hint takes more than a line.
  EXPECT_GT(height_of(pw["qv-paths-hint"]), 20) << pw["qv-paths-hint"];
}

// A floating panel window opened by its Window menu row, under the rectangle the port names it by.
struct WindowCase {
  const char* command;
  const char* rect;
};

TEST(WindowPanelFit, FloatingPanelWindowsKeepInsideASmallWindow) {
  static const WindowCase kCases[] = {{"window.panel.measurementLog", "qv-window.measurementLog"},
                                      {"window.panel.timeline", "qv-window.timeline"},
                                      {"window.panel.notes", "qv-window.notes"},
                                      {"window.panel.brushSettings", "qv-brush-settings-window"}};
  test::TempDir dir;
  std::vector<std::string> faults;
  std::map<std::string, json> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 640}, {"height", 480}})["ok"] == true, "file.new"))
      return false;
    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 720}});
    (void)s.inspect_until([](const json& j) { return j["window"]["width"] == 1280; });
    for (const WindowCase& wc : kCases) {
      (void)call(c, "ui.menu.invoke", {{"command", wc.command}});
      seen[wc.rect] = settled(s, 1280, wc.rect);
      (void)call(c, "ui.menu.invoke", {{"command", wc.command}});
      (void)call(c, "ui.set", {{"panels", {{"brush_settings", false}}}});
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (const WindowCase& wc : kCases) {
    const json& w = seen[wc.rect]["widgets"];
    ASSERT_TRUE(w.contains(wc.rect)) << wc.command;
    ASSERT_TRUE(w.contains("qv-status-bar")) << wc.command;
    const json& bar = w["qv-status-bar"];
    const json room = {0, 0, bar[2].get<double>(), bar[1].get<double>()};
    EXPECT_TRUE(inside(w[wc.rect], room)) << wc.command << " " << w[wc.rect] << " past " << room;
  }
}

}  // namespace
}  // namespace qv::app::window_panel_fit_test
