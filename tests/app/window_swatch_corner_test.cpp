// The colour swatches' corner under the tool strip, screenshot in each theme: it is the strip's own
// panel colour all the way across and down to the status bar, with no band of the window's clear
// colour (black) beside or behind the swatches. Its swap and default buttons run their commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_swatch_corner_test {
namespace {

using nlohmann::json;
using test::call;

struct Shot {
  const char* theme_command;
  const char* theme;
  const char* file;
  json snap;
};

TEST(WindowSwatchCorner, TheCornerUnderTheToolStripIsThePanelsColour) {
  test::TempDir dir;
  std::vector<Shot> shots = {{"window.theme.studioLight", "StudioLight", "light.png", {}},
                             {"window.theme.pro", "Pro", "pro.png", {}}};
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}});
    for (Shot& shot : shots) {
      s.expect(call(c, "ui.menu.invoke", {{"command", shot.theme_command}})["ok"] == true,
               shot.theme_command);
      const std::string theme = shot.theme;
      (void)s.inspect_until([&](const json& j) { return j["theme"] == theme; });
      shot.snap = s.screenshot(shot.file);
    }
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.theme);
    const json& w = shot.snap["widgets"];
    // The corner's controls, top to bottom; everything else in it is the panel's colour.
    const std::vector<std::string> controls = {"swatch.foreground",  "swatch.background",
                                               "swatch.swap",        "swatch.default",
                                               "qv-tool-quick-mask", "qv-tool-screen-mode"};
    ASSERT_TRUE(w.contains("qv-status-bar"));
    for (const std::string& id : controls) ASSERT_TRUE(w.contains(id)) << id;
    const codecs::DecodedImage image = test::read_screenshot(dir, shot.file);
    ASSERT_GT(image.width, 0u);
    const double ppp = shot.snap["window"]["pixelsPerPoint"].get<double>();
    const auto px = [&](double x, double y) {
      const uint8_t* p = image.pixels.data() + static_cast<size_t>(y * ppp) * image.row_bytes() +
                         static_cast<size_t>(x * ppp) * image.pixel_bytes();
      return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    };
    // The strip is as wide as the tool buttons' column reaches; the Brush slot is in its right column.
    double strip_right = 40;
    for (const auto& [id, rect] : w.items())
      if (id.starts_with("qv-tool-slot.")) strip_right = std::max(strip_right, rect[2].get<double>());
    // From just above the swatches down to the status bar.
    const double top = w["swatch.foreground"][1].get<double>() - 6,
                 bottom = w["qv-status-bar"][1].get<double>() - 2;
    // The panel's colour, from the strip's empty margin above the swatches' corner.
    const std::array<uint8_t, 3> panel = px(2, top - 20);
    const auto in = [&](double x, double y) {
      return std::ranges::any_of(controls, [&](const std::string& id) {
        const json& rc = w[id];
        return x >= rc[0].get<double>() - 3 && x <= rc[2].get<double>() + 3 && y >= rc[1].get<double>() - 3 &&
               y <= rc[3].get<double>() + 3;
      });
    };
    size_t off = 0, seen = 0;
    for (double y = top; y < bottom; y += 1)
      for (double x = 2; x < strip_right; x += 1) {
        if (in(x, y)) continue;
        ++seen;
        off += px(x, y) != panel;
      }
    EXPECT_GT(seen, 1000u);
    EXPECT_EQ(off, 0u) << "of " << seen << " pixels beside the swatches; panel " << int(panel[0]) << ","
                       << int(panel[1]) << "," << int(panel[2]) << "; at the strip's right "
                       << int(px(strip_right - 2, bottom - 4)[0]);
  }
}

// The two buttons under the swatches, clicked as a person would: each runs its command through the
// interface's entry (the command log names it) and leaves the colours it promises.
TEST(WindowSwatchCorner, TheSwapAndDefaultButtonsRunTheirCommands) {
  // Each click from red on green: the command the log names last, and the colours after it.
  const json expected = {{{"widget", "swatch.swap"},
                          {"lastCommand", "tools.swapColors"},
                          {"foreground", {0.0, 1.0, 0.0, 1.0}},
                          {"background", {1.0, 0.0, 0.0, 1.0}}},
                         {{"widget", "swatch.default"},
                          {"lastCommand", "tools.defaultColors"},
                          {"foreground", {0.0, 0.0, 0.0, 1.0}},
                          {"background", {1.0, 1.0, 1.0, 1.0}}}};
  test::TempDir dir;
  json seen = json::array();
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
    for (const json& one : expected) {
      (void)test::execute_command(c, "tools.setColors",
                                  {{"foreground", "#ff0000"}, {"background", "#00ff00"}});
      (void)test::settled(c);
      const std::string widget = one["widget"];
      if (!s.click_widget(widget)) continue;
      const json j = s.inspect_until(
          [&](const json& i) { return i["perf"]["timings"]["lastCommand"] == one["lastCommand"]; });
      const json session = test::execute_command(c, "session.inspect")["result"];
      seen.push_back({{"widget", widget},
                      {"lastCommand", j["perf"]["timings"]["lastCommand"]},
                      {"foreground", session["foreground"]},
                      {"background", session["background"]}});
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << json(faults).dump();
  EXPECT_EQ(seen, expected);
}

// The same buttons under real clicks on a window slower than the hand, where a click's press and release
// arrive in one frame: each click still runs its command once.
TEST(WindowSwatchCorner, RealClicksOnASlowWindowSwapAndResetTheColours) {
  std::vector<json> seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        (void)test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}});
        (void)test::execute_command(c, "tools.setColors",
                                    {{"foreground", "#ff0000"}, {"background", "#00ff00"}});
        for (const char* widget : {"swatch.swap", "swatch.default"}) {
          const json r = s.widget_rect(widget);
          if (r.is_null()) return;
          const int cx = static_cast<int>((r[0].get<double>() + r[2].get<double>()) / 2);
          const int cy = static_cast<int>((r[1].get<double>() + r[3].get<double>()) / 2);
          if (!s.expect(x.run("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1"),
                        widget))
            return;
          const std::string want =
              std::string(widget) == "swatch.swap" ? "tools.swapColors" : "tools.defaultColors";
          (void)s.inspect_until([&](const json& j) { return j["perf"]["timings"]["lastCommand"] == want; },
                                std::chrono::seconds(20));
          seen.push_back(test::execute_command(c, "session.inspect")["result"]);
        }
      },
      std::chrono::milliseconds(150));
  ASSERT_EQ(seen.size(), 2u);
  // One swap: green on red (two would have put red back); then black on white.
  EXPECT_EQ(seen[0]["foreground"], json::array({0.0, 1.0, 0.0, 1.0}));
  EXPECT_EQ(seen[0]["background"], json::array({1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(seen[1]["foreground"], json::array({0.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(seen[1]["background"], json::array({1.0, 1.0, 1.0, 1.0}));
}

}  // namespace
}  // namespace qv::app::window_swatch_corner_test
