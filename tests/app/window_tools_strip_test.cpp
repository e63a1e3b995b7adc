// The tools strip's own buttons in the window, clicked as a person would: Edit Toolbar under the slots,
// quick mask and screen mode under the swatches, the screen mode's menu, and where the strip lays them
// out in a tall and a short window; a slot held down opens its flyout on a slow window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"
#include "support/wait.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_tools_strip_test {
namespace {

using nlohmann::json;
using test::call;

constexpr std::array<std::string_view, 3> kModes = {"standard", "fullScreenWithMenuBar", "fullScreen"};

bool quick_mask_on(test::ControlClient& c) {
  return call(c, "ui.inspect")["result"]["document"]["quickMask"] == true;
}

// The texts the window draws once the pointer rests on `widget`: its tooltip among them.
std::vector<std::string> texts_over(test::WindowSession& s, const std::string& widget) {
  const json r = s.widget_rect(widget);
  if (r.is_null()) return {};
  (void)call(s.c, "ui.texts", {{"record", true}});
  (void)call(s.c, "ui.move",
             {{"x", (r[0].get<double>() + r[2].get<double>()) / 2},
              {"y", (r[1].get<double>() + r[3].get<double>()) / 2}});
  std::vector<std::string> texts;
  // A tooltip waits for the pointer to rest: the frames go on until it is drawn or a while has passed.
  for (int frames = 0; frames < 400; ++frames) {
    (void)s.inspect();
    texts = call(s.c, "ui.texts")["result"]["texts"].get<std::vector<std::string>>();
    if (std::ranges::any_of(texts, [](const std::string& t) { return t.find("  (") != std::string::npos; }))
      break;
  }
  (void)call(s.c, "ui.texts", {{"record", false}});
  (void)call(s.c, "ui.move", {{"x", 600}, {"y", 400}});
  return texts;
}

bool has_text(const std::vector<std::string>& texts, const std::string& text) {
  return std::ranges::find(texts, text) != texts.end();
}

// Each of the three buttons clicked once with a document open: what the click left, read back.
TEST(WindowToolsStrip, EachButtonRunsItsCommand) {
  struct Row {
    const char* widget;
    const char* what;
    std::function<json(test::ControlClient&, test::WindowSession&)> after;
  };
  const std::vector<Row> rows = {
      {"qv-tool-edit-toolbar", "the toolbar's editor opens",
       [](test::ControlClient&, test::WindowSession& s) {
         const json j = s.inspect_until([](const json& i) { return i["dialogs"].size() == 1; });
         return j["dialogs"].size() == 1 ? json(j["dialogs"][0]["title"]) : json(j["dialogs"]);
       }},
      {"qv-tool-quick-mask", "quick mask goes on",
       [](test::ControlClient& c, test::WindowSession& s) {
         (void)s.inspect_until([&](const json&) { return quick_mask_on(c); });
         return json(quick_mask_on(c));
       }},
      {"qv-tool-screen-mode", "the screen mode cycles",
       [](test::ControlClient&, test::WindowSession& s) {
         return s.inspect_until([](const json& i) { return i["screenMode"] != "standard"; })["screenMode"];
       }},
  };
  const json expected = {{"qv-tool-edit-toolbar", "Keyboard Shortcuts and Menus"},
                         {"qv-tool-quick-mask", true},
                         {"qv-tool-screen-mode", "fullScreenWithMenuBar"}};
  test::TempDir dir;
  json seen = json::object();
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      if (!s.click_widget(row.widget)) continue;
      seen[row.widget] = row.after(c, s);
      // Back to where the next row starts: no dialog open.
      const json open = s.inspect()["dialogs"];
      for (const json& d : open) (void)call(c, "ui.dialog.cancel", {{"dialog", d["id"]}});
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << json(faults).dump();
  EXPECT_EQ(seen, expected);
}

// The quick-mask button says what a click will do and reads selected while the mask is on; a second
// click leaves it. With no document it is still there, unselected, and still runs its command.
TEST(WindowToolsStrip, TheQuickMaskButtonTogglesAndSaysWhichWay) {
  test::TempDir dir;
  json seen = json::object();
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto tips = [&](const char* key) {
      const std::vector<std::string> texts = texts_over(s, "qv-tool-quick-mask");
      seen[key] = {{"standard", has_text(texts, "Edit in Standard Mode  (Q)")},
                   {"quickMask", has_text(texts, "Edit in Quick Mask Mode  (Q)")}};
    };
    tips("noDocument");
    if (s.click_widget("qv-tool-quick-mask")) {
      const json j = s.inspect_until([](const json& i) { return !i["status"].get<std::string>().empty(); });
      seen["noDocumentStatus"] = j["status"];
    }
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    (void)test::settled(c);
    tips("off");
    if (s.click_widget("qv-tool-quick-mask"))
      (void)s.inspect_until([&](const json&) { return quick_mask_on(c); });
    seen["on"] = quick_mask_on(c);
    tips("onTips");
    if (s.click_widget("qv-tool-quick-mask"))
      (void)s.inspect_until([&](const json&) { return !quick_mask_on(c); });
    seen["offAgain"] = quick_mask_on(c);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << json(faults).dump();
  EXPECT_EQ(seen["noDocument"], (json{{"standard", false}, {"quickMask", true}}));
  EXPECT_EQ(seen["off"], (json{{"standard", false}, {"quickMask", true}}));
  EXPECT_EQ(seen["on"], true);
  EXPECT_EQ(seen["onTips"], (json{{"standard", true}, {"quickMask", false}}));
  EXPECT_EQ(seen["offAgain"], false);
  // The click with no document is answered as the Q key is: the status line says why nothing ran.
  EXPECT_EQ(seen["noDocumentStatus"], "Edit in Quick Mask Mode is not available: no document open");
}

// Which of the screen-mode menu's rows the screenshot shows filled (drawn selected): the one whose
// right end, past its label, differs from the other two; -1 when none or more than one does.
int row_drawn_selected(const test::TempDir& dir, const char* file, const json& snap) {
  const codecs::DecodedImage image = test::read_screenshot(dir, file);
  if (image.width == 0) return -1;
  const double ppp = snap["window"]["pixelsPerPoint"].get<double>();
  std::array<std::array<uint8_t, 3>, 3> left{};
  for (size_t i = 0; i < kModes.size(); ++i) {
    const json& r = snap["widgets"]["qv-tool-screen-mode." + std::string(kModes[i])];
    if (!r.is_array()) return -1;
    const double x = r[2].get<double>() - 4, y = (r[1].get<double>() + r[3].get<double>()) / 2;
    const uint8_t* p = image.pixels.data() + static_cast<size_t>(y * ppp) * image.row_bytes() +
                       static_cast<size_t>(x * ppp) * image.pixel_bytes();
    left[i] = {p[0], p[1], p[2]};
  }
  for (int i = 0; i < 3; ++i)
    if (left[(i + 1) % 3] == left[(i + 2) % 3] && left[i] != left[(i + 1) % 3]) return i;
  return -1;
}

// The screen-mode button's menu: a secondary click opens it and changes nothing, a row switches the
// mode and closes it, Escape closes it and changes nothing, the current mode's row is the one drawn
// selected, and a primary click on the button while the menu is open closes it and cycles.
TEST(WindowToolsStrip, TheScreenModeMenuSwitchesTheModeAndShowsTheCheckedOne) {
  test::TempDir dir;
  json seen = json::array();
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    const auto open_menu = [&](const char* file) {
      const json b = s.widget_rect("qv-tool-screen-mode");
      if (b.is_null()) return;
      (void)call(c, "ui.click",
                 {{"x", (b[0].get<double>() + b[2].get<double>()) / 2},
                  {"y", (b[1].get<double>() + b[3].get<double>()) / 2},
                  {"button", "secondary"}});
      (void)s.inspect_until(
          [](const json& i) { return i["widgets"].contains("qv-tool-screen-mode.fullScreen"); });
      const json shot = s.screenshot(file);
      const json& menu = shot["widgets"]["qv-tool-screen-mode-menu"];
      seen.push_back({{"step", std::string("opened ") + file},
                      {"mode", shot["screenMode"]},
                      {"wide", menu.is_array() && menu[2].get<double>() - menu[0].get<double>() >= 220},
                      {"drawnSelected", row_drawn_selected(dir, file, shot)}});
    };
    const auto after = [&](const char* step, const char* mode) {
      const std::string want = mode;
      const json j = s.inspect_until([&](const json& i) {
        return i["screenMode"] == want && !i["widgets"].contains("qv-tool-screen-mode-menu");
      });
      seen.push_back({{"step", step},
                      {"mode", j["screenMode"]},
                      {"menuOpen", j["widgets"].contains("qv-tool-screen-mode-menu")}});
    };
    open_menu("standard.png");
    if (s.expect(call(c, "ui.key", {{"key", "Escape"}})["ok"] == true, "Escape")) after("escape", "standard");
    open_menu("standard.png");
    if (s.click_widget("qv-tool-screen-mode.fullScreenWithMenuBar")) after("row", "fullScreenWithMenuBar");
    open_menu("menubar.png");
    if (s.click_widget("qv-tool-screen-mode")) after("button", "fullScreen");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << json(faults).dump();
  const json expected = {
      {{"step", "opened standard.png"}, {"mode", "standard"}, {"wide", true}, {"drawnSelected", 0}},
      {{"step", "escape"}, {"mode", "standard"}, {"menuOpen", false}},
      {{"step", "opened standard.png"}, {"mode", "standard"}, {"wide", true}, {"drawnSelected", 0}},
      {{"step", "row"}, {"mode", "fullScreenWithMenuBar"}, {"menuOpen", false}},
      {{"step", "opened menubar.png"},
       {"mode", "fullScreenWithMenuBar"},
       {"wide", true},
       {"drawnSelected", 1}},
      {{"step", "button"}, {"mode", "fullScreen"}, {"menuOpen", false}}};
  EXPECT_EQ(seen, expected);
}

// Tall and short windows in a compact and a roomy theme: every strip button lies inside the window
// above the status bar, none covers another, the panel's buttons end above the swatches' corner, and
// the strip takes two columns where one would not fit.
TEST(WindowToolsStrip, EveryStripButtonFitsTallAndShortWindows) {
  struct Case {
    const char* theme_command;
    const char* theme;
    int width, height;
    bool two_columns;
  };
  const std::vector<Case> cases = {
      {"window.theme.pro", "Pro", 1600, 1000, false},
      {"window.theme.pro", "Pro", 1280, 720, true},
      {"window.theme.pro", "Pro", 1280, 600, true},
      {"window.theme.studioLight", "StudioLight", 1600, 1100, false},
      // Tall enough for the slots alone in one column, not for the buttons under them as well.
      {"window.theme.studioLight", "StudioLight", 1600, 1060, true},
      {"window.theme.studioLight", "StudioLight", 1280, 720, true},
  };
  test::TempDir dir;
  std::vector<json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    for (const Case& one : cases) {
      (void)call(c, "ui.menu.invoke", {{"command", one.theme_command}});
      (void)call(c, "ui.resize", {{"width", one.width}, {"height", one.height}});
      const std::string theme = one.theme;
      json j = s.inspect_until(
          [&](const json& i) {
            return i["theme"] == theme && i["window"]["width"] == one.width &&
                   i["window"]["height"] == one.height;
          },
          std::chrono::seconds(30));
      // The strip is laid out for the new height in the frame after the one that saw it.
      j = s.inspect_until_frames([](const json&) { return false; }, 3);
      seen.push_back(j);
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << json(faults).dump();
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& one = cases[k];
    const json& j = seen[k];
    SCOPED_TRACE(std::string(one.theme) + " " + std::to_string(one.width) + "x" + std::to_string(one.height));
    ASSERT_EQ(j["window"]["width"], one.width);
    ASSERT_EQ(j["window"]["height"], one.height);
    const json& w = j["widgets"];
    ASSERT_TRUE(w.contains("qv-status-bar") && w.contains("swatch.foreground"));
    const double floor = w["qv-status-bar"][1].get<double>();
    const double corner = w["swatch.foreground"][1].get<double>();
    std::vector<std::pair<std::string, json>> strip;
    for (const auto& [id, rect] : w.items())
      if (id.starts_with("qv-tool-") || id.starts_with("swatch.")) strip.emplace_back(id, rect);
    for (const char* id : {"qv-tool-edit-toolbar", "qv-tool-quick-mask", "qv-tool-screen-mode", "swatch.swap",
                           "swatch.default", "qv-tool-slot.Lasso", "qv-tool-slot.Rectangle"})
      EXPECT_TRUE(w.contains(id)) << id;
    std::vector<double> columns;
    for (const auto& [id, rc] : strip) {
      const double x0 = rc[0], y0 = rc[1], x1 = rc[2], y1 = rc[3];
      EXPECT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= one.width && y1 <= floor) << id << " " << rc;
      // The panel's buttons stop above the corner, which would cover them.
      if (!id.starts_with("swatch.") && id != "qv-tool-quick-mask" && id != "qv-tool-screen-mode") {
        EXPECT_LE(y1, corner) << id << " " << rc;
      }
      if (id.starts_with("qv-tool-slot.") && std::ranges::find(columns, x0) == columns.end())
        columns.push_back(x0);
    }
    for (size_t a = 0; a < strip.size(); ++a)
      for (size_t b = a + 1; b < strip.size(); ++b) {
        const json &p = strip[a].second, &q = strip[b].second;
        const bool apart =
            p[2].get<double>() <= q[0].get<double>() || q[2].get<double>() <= p[0].get<double>() ||
            p[3].get<double>() <= q[1].get<double>() || q[3].get<double>() <= p[1].get<double>();
        // The two swatches overlap by design, the foreground one over the background one.
        if (strip[a].first == "swatch.background" && strip[b].first == "swatch.foreground") continue;
        EXPECT_TRUE(apart) << strip[a].first << " " << p << " and " << strip[b].first << " " << q;
      }
    EXPECT_EQ(columns.size(), one.two_columns ? 2u : 1u) << json(columns);
    // The buttons under the slots line up with the slots' columns: quick mask and screen mode side by side
    // in two columns, one above the other in one.
    std::ranges::sort(columns);
    if (columns.empty()) continue;
    EXPECT_EQ(w["qv-tool-edit-toolbar"][0].get<double>(), columns.front());
    EXPECT_EQ(w["qv-tool-quick-mask"][0].get<double>(), columns.front());
    EXPECT_EQ(w["qv-tool-screen-mode"][0].get<double>(), columns.back());
  }
}

// A window too short for the strip's two columns: an arrow at each end the slots go on past says there
// is more, and clicks on it alone (no wheel) bring the last button, Edit Toolbar, into view, where a
// click opens its editor, and the first slot back. A window that holds the strip shows no arrows.
TEST(WindowToolsStrip, AShortWindowScrollsTheSlotsWithArrowsAtTheEnds) {
  struct Case {
    const char* theme_command;
    const char* theme;
    int height;
    bool arrows;
  };
  const std::vector<Case> cases = {
      {"window.theme.pro", "Pro", 480, true},
      {"window.theme.studioLight", "StudioLight", 560, true},
      {"window.theme.pro", "Pro", 720, false},
  };
  struct Seen {
    bool down_at_start = false, up_at_start = false;
    bool edit_toolbar_hidden_at_start = false;
    int down_clicks = -1;  // the clicks until the down arrow went, -1 when it never did
    bool up_at_end = false, edit_toolbar_shown_at_end = false;
    size_t dialogs = 0;  // opened by a click on Edit Toolbar
    int up_clicks = -1;  // the clicks until the up arrow went
    bool first_slot_shown = false;
    json last;  // the widgets at the end
  };
  test::TempDir dir;
  std::vector<Seen> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    for (const Case& one : cases) {
      (void)call(c, "ui.menu.invoke", {{"command", one.theme_command}});
      (void)call(c, "ui.resize", {{"width", 1280}, {"height", one.height}});
      const std::string theme = one.theme;
      (void)s.inspect_until(
          [&](const json& i) { return i["theme"] == theme && i["window"]["height"] == one.height; },
          std::chrono::seconds(30));
      json w = s.inspect_until_frames([](const json&) { return false; }, 3)["widgets"];
      Seen got;
      // The panel's visible rows lie between its top (8 points over the first row, unscrolled yet; the
      // Lasso's slot starts the second row) and the swatches' corner (8 points over the swatches).
      if (!s.expect(w.contains("qv-tool-slot.Lasso") && w.contains("swatch.foreground"), "no strip")) break;
      const json& lasso = w["qv-tool-slot.Lasso"];
      const double panel_top = 2 * lasso[1].get<double>() - lasso[3].get<double>() - 3 - 8;
      const double corner = w["swatch.foreground"][1].get<double>() - 8;
      const auto shown = [&](const json& widgets, const char* id) {
        if (!widgets.contains(id)) return false;
        const double y0 = widgets[id][1], y1 = widgets[id][3];
        const double from =
            widgets.contains("qv-tool-strip-up") ? widgets["qv-tool-strip-up"][3].get<double>() : panel_top;
        const double to =
            widgets.contains("qv-tool-strip-down") ? widgets["qv-tool-strip-down"][1].get<double>() : corner;
        return y0 >= from && y1 <= to;
      };
      got.down_at_start = w.contains("qv-tool-strip-down");
      got.up_at_start = w.contains("qv-tool-strip-up");
      got.edit_toolbar_hidden_at_start = !shown(w, "qv-tool-edit-toolbar");
      const auto click_until_gone = [&](const char* arrow) {
        for (int clicks = 0; clicks < 40; ++clicks) {
          w = s.inspect_until_frames([](const json&) { return false; }, 2)["widgets"];
          if (!w.contains(arrow)) return clicks;
          (void)test::click_middle(c, w[arrow]);
        }
        return -1;
      };
      if (got.down_at_start) {
        got.down_clicks = click_until_gone("qv-tool-strip-down");
        got.up_at_end = w.contains("qv-tool-strip-up");
        got.edit_toolbar_shown_at_end = shown(w, "qv-tool-edit-toolbar");
        (void)test::click_middle(c, w["qv-tool-edit-toolbar"]);
        got.dialogs =
            s.inspect_until([](const json& i) { return i["dialogs"].size() == 1; })["dialogs"].size();
        (void)call(c, "ui.key", {{"key", "Escape"}});
        (void)s.inspect_until([](const json& i) { return i["dialogs"].empty(); });
        got.up_clicks = click_until_gone("qv-tool-strip-up");
      }
      got.first_slot_shown = shown(w, "qv-tool-slot.Lasso");
      got.last = json{{"panelTop", panel_top}, {"corner", corner}, {"Lasso", w["qv-tool-slot.Lasso"]}};
      seen.push_back(got);
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << json(faults).dump();
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& one = cases[k];
    const Seen& got = seen[k];
    SCOPED_TRACE(std::string(one.theme) + " 1280x" + std::to_string(one.height));
    EXPECT_EQ(got.down_at_start, one.arrows);
    EXPECT_FALSE(got.up_at_start) << "the slots start at their top";
    EXPECT_TRUE(got.first_slot_shown) << got.last.dump();
    if (!one.arrows) {
      EXPECT_FALSE(got.edit_toolbar_hidden_at_start);
      continue;
    }
    EXPECT_TRUE(got.edit_toolbar_hidden_at_start);
    EXPECT_GT(got.down_clicks, 0);
    EXPECT_TRUE(got.up_at_end);
    EXPECT_TRUE(got.edit_toolbar_shown_at_end);
    EXPECT_EQ(got.dialogs, 1u) << "Edit Toolbar, scrolled into view, opens its editor";
    EXPECT_EQ(got.up_clicks, got.down_clicks) << "one row a click each way";
  }
}

// The same buttons under real clicks on a window slower than the hand, where a click's press and release
// arrive in one frame: quick mask goes on once (two toggles would leave it off), a right-click opens the
// screen-mode menu without cycling, its row switches the mode, Edit Toolbar opens its editor, and the
// down arrow of a strip too long for the window scrolls one row.
TEST(WindowToolsStrip, RealClicksOnASlowWindow) {
  json seen = json::object();
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
        const auto click = [&](const char* widget, int button) {
          const json r = s.widget_rect(widget);
          if (r.is_null()) return false;
          const int cx = static_cast<int>((r[0].get<double>() + r[2].get<double>()) / 2);
          const int cy = static_cast<int>((r[1].get<double>() + r[3].get<double>()) / 2);
          return s.expect(x.run("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click " +
                                std::to_string(button)),
                          widget);
        };
        const auto wait = [&](const std::function<bool(const json&)>& holds) {
          return s.inspect_until(holds, std::chrono::seconds(20));
        };
        if (click("qv-tool-quick-mask", 1)) {
          (void)wait([](const json& j) { return j["document"]["quickMask"] == true; });
          // A few more frames: a second toggle from the same click would show by now.
          seen["quickMask"] =
              s.inspect_until_frames([](const json&) { return false; }, 5)["document"]["quickMask"];
        }
        if (click("qv-tool-screen-mode", 3)) {
          const json j =
              wait([](const json& i) { return i["widgets"].contains("qv-tool-screen-mode.fullScreen"); });
          seen["menuOpen"] = j["widgets"].contains("qv-tool-screen-mode.fullScreen");
          seen["modeAfterRightClick"] = j["screenMode"];
        }
        if (click("qv-tool-screen-mode.fullScreenWithMenuBar", 1))
          seen["modeAfterRow"] =
              wait([](const json& i) { return i["screenMode"] == "fullScreenWithMenuBar"; })["screenMode"];
        if (click("qv-tool-edit-toolbar", 1))
          seen["dialogs"] = wait([](const json& i) { return i["dialogs"].size() == 1; })["dialogs"].size();
        // In a window too short for the strip, one click on its down arrow scrolls the slots one row:
        // a press and release handled as two clicks would scroll two.
        s.expect(x.run("key Escape"), "Escape");
        (void)wait([](const json& i) { return i["dialogs"].empty(); });
        // A full-screen window keeps its size: the standard mode first.
        (void)call(c, "ui.menu.invoke", {{"command", "view.screenMode.standard"}});
        (void)call(c, "ui.resize", {{"width", 1280}, {"height", 480}});
        (void)wait([](const json& i) {
          return i["window"]["height"] == 480 && i["widgets"].contains("qv-tool-strip-down");
        });
        const json before = s.widget_rect("qv-tool-slot.Lasso");
        if (before.is_array() && click("qv-tool-strip-down", 1)) {
          const double row = before[3].get<double>() - before[1].get<double>() + 3;
          (void)wait([&](const json& i) { return i["widgets"]["qv-tool-slot.Lasso"] != before; });
          (void)s.inspect_until_frames([](const json&) { return false; }, 5);
          seen["rowsScrolled"] =
              (before[1].get<double>() - s.widget_rect("qv-tool-slot.Lasso")[1].get<double>()) / row;
        }
      },
      std::chrono::milliseconds(150));
  EXPECT_EQ(seen, (json{{"quickMask", true},
                        {"menuOpen", true},
                        {"modeAfterRightClick", "standard"},
                        {"modeAfterRow", "fullScreenWithMenuBar"},
                        {"dialogs", 1},
                        {"rowsScrolled", 1.0}}));
}

// A slot held down a moment opens its flyout on a window whose frames are slower than the hand, where
// no frame may come while the button is down: a hold of half a second, its release and a pick of a row
// in the flyout, sent at once, leave that row's tool current. A quick click sent as the window rests
// (the press read at once, the release a frame later) picks the slot's tool and opens nothing. Before,
// the hold was counted by the frames that saw the button down, and the release's frame saw none.
TEST(WindowToolsStrip, AHeldSlotOpensItsFlyoutOnASlowWindowAndAQuickClickDoesNot) {
  test::WindowRests rests;
  json seen = json::object();
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
        const json slot = s.widget_rect("qv-tool-slot.Lasso");
        if (slot.is_null()) return;
        const std::string at =
            std::to_string(static_cast<int>((slot[0].get<double>() + slot[2].get<double>()) / 2)) + " " +
            std::to_string(static_cast<int>((slot[1].get<double>() + slot[3].get<double>()) / 2));
        const auto flyout_open = [](const json& j) {
          return j["widgets"].contains("qv-tool-flyout:PolygonLasso");
        };
        const auto rested = [&] {
          return s.expect(test::wait_until([&] { return rests.quiet_for(std::chrono::seconds(1)); }),
                          "the window never rested");
        };
        // Where the flyout's row lies, from the flyout a secondary click opens.
        if (!s.expect(x.run("mousemove " + at + " click 3"), "xdotool secondary click")) return;
        const json row =
            s.inspect_until(flyout_open, std::chrono::seconds(20))["widgets"]["qv-tool-flyout:PolygonLasso"];
        if (!s.expect(row.is_array(), "no flyout row")) return;
        (void)x.run("key Escape");
        (void)s.inspect_until([&](const json& j) { return !flyout_open(j); }, std::chrono::seconds(20));
        const std::string row_at =
            std::to_string(static_cast<int>((row[0].get<double>() + row[2].get<double>()) / 2)) + " " +
            std::to_string(static_cast<int>((row[1].get<double>() + row[3].get<double>()) / 2));
        (void)call(c, "ui.set", {{"tool", "Brush"}});
        if (!s.expect(x.run("mousemove " + at), "xdotool move") || !rested()) return;
        if (!s.expect(x.run_in_place("click 1"), "xdotool click")) return;
        const json j = s.inspect_until_frames([](const json&) { return false; }, 6);
        seen["afterQuickClick"] = {{"tool", j["tool"]}, {"flyout", flyout_open(j)}};
        (void)call(c, "ui.set", {{"tool", "Brush"}});
        if (!rested()) return;
        if (!s.expect(x.run_in_place("mousedown 1 sleep 0.5 mouseup 1 mousemove " + row_at + " click 1"),
                      "xdotool hold and pick"))
          return;
        const json k =
            s.inspect_until([&](const json& i) { return i["tool"] == "PolygonLasso" && !flyout_open(i); },
                            std::chrono::seconds(20));
        seen["afterHoldAndPick"] = {{"tool", k["tool"]}, {"flyout", flyout_open(k)}};
      },
      std::chrono::milliseconds(300), std::chrono::minutes(1),
      [&](app::WindowAppOptions& o) { rests.hook(o); });
  EXPECT_EQ(seen, (json{{"afterQuickClick", {{"tool", "Lasso"}, {"flyout", false}}},
                        {"afterHoldAndPick", {{"tool", "PolygonLasso"}, {"flyout", false}}}}));
}

}  // namespace
}  // namespace qv::app::window_tools_strip_test
