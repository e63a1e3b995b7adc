// A docked group's menu button with the real pointer and keys on an Xvfb screen, in the compact theme and
// a roomy one, on a quick window and on a slowed one: a click opens the group menu, Escape closes it, and
// a quick click on the button right after opens it again. Before, that click also went to the header's drag
// area under the button (the menu had just closed over it): with the first click it made a double click of
// the header, which collapsed the group and opened no menu.
#include <gtest/gtest.h>

#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_group_menu_test {
namespace {

using nlohmann::json;
using test::call;

bool group_menu_open(const json& j) {
  for (const auto& [id, r] : j["widgets"].items())
    if (id.starts_with("qv-group-menu:")) return true;
  return false;
}

struct Seen {
  json collapsed;  // the dock's collapsed groups after the clicks
  bool reopened = false;
};

Seen click_escape_click(const char* theme, std::chrono::milliseconds frame_pause) {
  Seen seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
                      "new"))
          return;
        s.expect(call(c, "ui.set", {{"theme", theme}})["ok"] == true, theme);
        const json shown = s.inspect_until_frames([&](const json& j) { return j["theme"] == theme; }, 60);
        if (!s.expect(shown["widgets"].contains("qv-dock-menu.layers"), "no menu button on the Layers group"))
          return;
        // A quick hand: the two clicks within a double click's time of each other.
        (void)x.run("mousemove " + test::middle_of(shown["widgets"]["qv-dock-menu.layers"]) +
                    " click 1 sleep 0.05 key Escape sleep 0.05 click 1");
        const json after = s.inspect_until_frames(group_menu_open, 60);
        seen.collapsed = after["dock"]["collapsed"];
        seen.reopened = group_menu_open(after);
        (void)x.run_in_place("key Escape");
      },
      frame_pause);
  return seen;
}

void expect_menu_reopens(std::chrono::milliseconds frame_pause) {
  for (const char* theme : {"pro", "studioLight"}) {
    SCOPED_TRACE(theme);
    const Seen seen = click_escape_click(theme, frame_pause);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(seen.collapsed, json::array()) << "the clicks on the menu button collapsed the group";
    EXPECT_TRUE(seen.reopened) << "the second click on the menu button opened no menu";
  }
}

TEST(WindowGroupMenu, TheMenuButtonReopensItsMenuRightAfterEscapeOnAQuickWindow) {
  expect_menu_reopens({});
}

TEST(WindowGroupMenu, TheMenuButtonReopensItsMenuRightAfterEscapeOnASlowWindow) {
  expect_menu_reopens(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace qv::app::window_group_menu_test
