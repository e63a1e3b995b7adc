// At UI scale 200 % in a 1280 x 800 window (640 x 400 points) the Edit menu and the Preferences window
// are taller than the window: both stay inside it and scroll, so every row can still be reached; the
// options bar's row and the status bar's controls stay reachable and inside their bars.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_scaled_fit_test {
namespace {

using nlohmann::json;
using test::call;

bool rect_inside(const json& r, double w, double h) {
  return r.is_array() && r[0].get<double>() >= -0.5 && r[1].get<double>() >= -0.5 &&
         r[2].get<double>() <= w + 0.5 && r[3].get<double>() <= h + 0.5;
}

TEST(WindowScaledFit, EditMenuAndPreferencesScrollInsideALowWindow) {
  test::TempDir dir;
  std::vector<std::string> faults;
  json window, edit, last_row_seen, prefs_dialog, ok_rect, row_before, row_after, value_after;
  size_t downs = 0;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 800}});
    s.expect(test::execute_command(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "200"}})["ok"] ==
                 true,
             "uiScale");
    window = s.inspect_until([](const json& j) { return j["window"]["zoom"] == 2.0; })["window"];

    // The Edit menu: Down walks to its last row, which the level scrolls into view.
    json bar = s.inspect()["menuBar"];
    for (const json& t : bar)
      if (t["label"] == "Edit") (void)test::click_middle(c, t["rect"]);
    json j =
        s.inspect_until([](const json& k) { return k.contains("menuLevels") && !k["menuLevels"].empty(); });
    edit = j;
    if (s.expect(!j["menuLevels"].empty(), "no Edit menu")) {
      const size_t last = j["menuLevels"][0]["rows"].size() - 1;
      for (; downs < 120 && !(j["menuLevels"][0]["highlight"] == last); ++downs) {
        (void)call(c, "ui.key", {{"key", "Down"}});
        (void)s.inspect();
        j = s.inspect();
        if (j["menuLevels"].empty()) break;
      }
      last_row_seen = j;
    }
    (void)call(c, "ui.key", {{"key", "Esc"}});
    (void)s.inspect_until([](const json& k) { return k["menuLevels"].empty(); });

    // Preferences on its General page: the window fits, and the wheel brings the last row up to where
    // a click reaches it.
    (void)call(c, "ui.dialog.open", {{"kind", "preferences"}, {"section", "general"}});
    const json d = s.open_dialog();
    if (!d.is_object()) return (faults = s.faults), false;
    const std::string base = "dialog." + d["id"].dump();
    // The dialog is measured once its place has settled: the frame it appears in sizes it, and the
    // window's edges hold it from the next one.
    json widgets = s.inspect_until([&](const json& k) {
      return k["widgets"].contains(base + ".ok") &&
             rect_inside(k["widgets"][base], window["width"].get<double>(), window["height"].get<double>());
    })["widgets"];
    prefs_dialog = widgets[base];
    ok_rect = widgets[base + ".ok"];
    const std::string row = "qv-pref.general.autoShowHomeScreen";
    row_before = widgets[row];
    const json& page = prefs_dialog;
    const double px = (page[0].get<double>() + page[2].get<double>()) / 2 + 100;
    const double py = (page[1].get<double>() + page[3].get<double>()) / 2;
    for (int i = 0;
         i < 20 && widgets.contains(row) && widgets[row][3].get<double>() > ok_rect[1].get<double>() - 8;
         ++i) {
      (void)call(c, "ui.wheel", {{"x", px}, {"y", py}, {"dy", -3}});
      widgets = s.inspect()["widgets"];
    }
    row_after = widgets[row];
    if (s.expect(row_after.is_array(), "no row " + row)) {
      (void)test::click_middle(c, row_after);
      const json k = s.inspect_until([&](const json& m) {
        return !m["dialogs"].empty() &&
               m["dialogs"][0]["fields"]["values"]["general"]["autoShowHomeScreen"] == false;
      });
      if (!k["dialogs"].empty())
        value_after = k["dialogs"][0]["fields"]["values"]["general"]["autoShowHomeScreen"];
    }
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  const double w = window["width"].get<double>(), h = window["height"].get<double>();
  ASSERT_LE(h, 401.0) << window;

  ASSERT_FALSE(edit["menuLevels"].empty());
  const json& level = edit["menuLevels"][0];
  EXPECT_TRUE(rect_inside(level["rect"], w, h)) << level["rect"];
  EXPECT_GT(level["contentHeight"].get<double>(),
            level["rect"][3].get<double>() - level["rect"][1].get<double>())
      << "the Edit menu is taller than the window and scrolls";
  ASSERT_FALSE(last_row_seen["menuLevels"].empty()) << downs << " presses";
  EXPECT_EQ(last_row_seen["menuLevels"][0]["highlight"], level["rows"].size() - 1) << downs << " presses";
  EXPECT_TRUE(rect_inside(last_row_seen["menuLevels"][0]["rect"], w, h));

  EXPECT_TRUE(rect_inside(prefs_dialog, w, h)) << prefs_dialog;
  EXPECT_TRUE(rect_inside(ok_rect, w, h)) << ok_rect;
  ASSERT_TRUE(row_before.is_array());
  EXPECT_GT(row_before[3].get<double>(), ok_rect[1].get<double>()) << "the page is longer than its room";
  ASSERT_TRUE(row_after.is_array());
  EXPECT_LT(row_after[3].get<double>(), ok_rect[1].get<double>())
      << "the wheel scrolled the last row into view";
  EXPECT_EQ(value_after, false) << "a click on the scrolled row reached its checkbox";
}

// The brush's options bar at large scales and window sizes: where its row is longer than the window, an
// arrow at the end it goes on past says so and clicks on it alone bring every control of the row into
// the window, none over another (a button the bar's edge clipped once started the rest of the row over
// the Home button); a window that holds the row shows no arrows.
TEST(WindowScaledFit, TheOptionsBarScrollsToEveryControlOfItsRow) {
  struct Case {
    const char* scale;
    int width, height;
    bool arrows;
  };
  const std::vector<Case> cases = {
      {"200", 1280, 720, true},
      {"200", 1600, 1000, true},
      {"100", 1280, 720, false},
  };
  struct Seen {
    json window, start, end;  // the widgets at the start and once the right arrow went
    int clicks = -1;          // the clicks on the right arrow until it went
  };
  test::TempDir dir;
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    for (const Case& one : cases) {
      s.expect(test::execute_command(c, "prefs.set",
                                     {{"path", "interface.uiScale"}, {"value", one.scale}})["ok"] == true,
               "uiScale");
      (void)call(c, "ui.resize", {{"width", one.width}, {"height", one.height}});
      const double zoom = std::string_view(one.scale) == "200" ? 2.0 : 1.0;
      Seen got;
      got.window = s.inspect_until([&](const json& j) {
        return j["window"]["zoom"] == zoom && j["window"]["width"] == one.width / zoom;
      })["window"];
      got.start = s.inspect_until_frames([](const json&) { return false; }, 3)["widgets"];
      json w = got.start;
      for (int clicks = 0; clicks < 30; ++clicks) {
        if (!w.contains("qv-options-right")) {
          got.clicks = clicks;
          break;
        }
        (void)test::click_middle(c, w["qv-options-right"]);
        w = s.inspect_until_frames([](const json&) { return false; }, 2)["widgets"];
      }
      got.end = w;
      // Back to the row's start for the next case.
      for (int clicks = 0; clicks < 30 && w.contains("qv-options-left"); ++clicks) {
        (void)test::click_middle(c, w["qv-options-left"]);
        w = s.inspect_until_frames([](const json&) { return false; }, 2)["widgets"];
      }
      seen.push_back(std::move(got));
    }
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_EQ(seen.size(), cases.size());
  const std::vector<std::string> row = {
      "qv-brush-mode",     "qv-brush-opacity",           "qv-brush-pressure-opacity", "qv-brush-flow",
      "qv-brush-airbrush", "qv-brush-smoothing-options", "qv-brush-pressure-size",    "qv-brush-symmetry"};
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& one = cases[k];
    const Seen& got = seen[k];
    SCOPED_TRACE(std::string(one.scale) + " % " + std::to_string(one.width) + "x" +
                 std::to_string(one.height));
    const double w = got.window["width"].get<double>();
    ASSERT_TRUE(got.start.contains("qv-brush-mode")) << "the brush, the first tool, shows its options";
    EXPECT_EQ(got.start.contains("qv-options-right"), one.arrows);
    EXPECT_FALSE(got.start.contains("qv-options-left")) << "the row starts at its start";
    // No control of the row lies over another, at the start or at the end (a clipped one has no rectangle).
    for (const json* widgets : {&got.start, &got.end}) {
      std::vector<std::pair<std::string, json>> shown;
      for (const std::string& id : row)
        if (widgets->contains(id) && (*widgets)[id][2].get<double>() > (*widgets)[id][0].get<double>())
          shown.emplace_back(id, (*widgets)[id]);
      if (widgets->contains("qv-options-home") && (*widgets)["qv-options-home"][2].get<double>() > 0)
        shown.emplace_back("qv-options-home", (*widgets)["qv-options-home"]);
      for (size_t a = 0; a < shown.size(); ++a)
        for (size_t b = a + 1; b < shown.size(); ++b) {
          const json &p = shown[a].second, &q = shown[b].second;
          EXPECT_TRUE(p[2].get<double>() <= q[0].get<double>() || q[2].get<double>() <= p[0].get<double>())
              << shown[a].first << " " << p << " over " << shown[b].first << " " << q;
        }
    }
    if (!one.arrows) continue;
    ASSERT_GT(got.clicks, 0);
    EXPECT_TRUE(got.end.contains("qv-options-left"));
    // At the row's end every control lies inside the window, right of the left arrow.
    const double from =
        got.end.contains("qv-options-left") ? got.end["qv-options-left"][2].get<double>() : 0.0;
    for (const char* id : {"qv-brush-smoothing-options", "qv-brush-pressure-size", "qv-brush-symmetry"}) {
      ASSERT_TRUE(got.end.contains(id)) << id;
      const json& rc = got.end[id];
      EXPECT_TRUE(rc[0].get<double>() >= from && rc[2].get<double>() <= w + 0.5 &&
                  rc[2].get<double>() > rc[0].get<double>())
          << id << " " << rc;
    }
  }
}

// The status bar's controls lie inside the bar, in the compact themes' low bar and the others' alike,
// at every scale: the zoom field and Fit once ran two points past its bottom, the window's edge.
TEST(WindowScaledFit, TheStatusBarHoldsItsControls) {
  struct Case {
    const char* theme_command;
    const char* scale;
  };
  const std::vector<Case> cases = {{"window.theme.pro", "200"},
                                   {"window.theme.pro", "100"},
                                   {"window.theme.studioLight", "200"},
                                   {"window.theme.studioLight", "100"}};
  test::TempDir dir;
  std::vector<json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 720}});
    for (const Case& one : cases) {
      (void)call(c, "ui.menu.invoke", {{"command", one.theme_command}});
      s.expect(test::execute_command(c, "prefs.set",
                                     {{"path", "interface.uiScale"}, {"value", one.scale}})["ok"] == true,
               "uiScale");
      const double zoom = std::string_view(one.scale) == "200" ? 2.0 : 1.0;
      (void)s.inspect_until([&](const json& j) { return j["window"]["zoom"] == zoom; });
      seen.push_back(s.inspect_until_frames([](const json&) { return false; }, 3));
    }
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(std::string(cases[k].theme_command) + " " + cases[k].scale + " %");
    const json& w = seen[k]["widgets"];
    const double h = seen[k]["window"]["height"].get<double>();
    ASSERT_TRUE(w.contains("qv-status-bar"));
    const json& bar = w["qv-status-bar"];
    EXPECT_EQ(bar[3].get<double>(), h) << bar;
    for (const char* id : {"qv-status-zoom", "qv-status-fit"}) {
      ASSERT_TRUE(w.contains(id)) << id;
      const json& rc = w[id];
      EXPECT_TRUE(rc[1].get<double>() >= bar[1].get<double>() && rc[3].get<double>() <= bar[3].get<double>())
          << id << " " << rc << " in the bar " << bar;
    }
  }
}

}  // namespace
}  // namespace qv::app::window_scaled_fit_test
