// The status bar's zoom field typed into with real keys on Xvfb, quick and on a slowed window where a
// click, the digits and the key after them share a frame: Return, Tab and a click on the canvas keep the
// zoom typed, Escape goes back to the zoom the field showed when it was clicked, and after Tab the keys
// are the window's again (the toolkit's Tab walk went round to the same field, which kept typing and
// whose Escape then undid the Tab's zoom too).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_status_zoom_test {
namespace {

using nlohmann::json;
using test::call;

void walk_zoom(test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
  if (!s.expect(test::execute_command(c, "file.new", {{"width", 320}, {"height", 240}})["ok"] == true,
                "file.new"))
    return;
  s.expect(call(c, "ui.set", {{"tool", "Hand"}})["ok"] == true, "Hand tool");
  const json field = s.widget_rect("qv-status-zoom");
  if (field.is_null()) return;
  const std::string at =
      std::to_string(static_cast<int>((field[0].get<double>() + field[2].get<double>()) / 2)) + " " +
      std::to_string(static_cast<int>((field[1].get<double>() + field[3].get<double>()) / 2));
  // xdotool's "type" takes every word after it as text: the digits go in a command of their own, and
  // what ends the typing in another straight after it (on the slowed window, in the same frame).
  const auto zoom_after = [&](const std::string& digits, const std::string& then, double wanted,
                              const std::string& what) {
    if (!s.expect(x.run("mousemove " + at + " click 1 key ctrl+a type " + digits) && x.run(then),
                  "xdotool " + what))
      return;
    const json j = s.inspect_until_frames(
        [&](const json& i) { return !i["views"].empty() && i["views"][0]["zoom"] == wanted; }, 80);
    s.expect(!j["views"].empty() && j["views"][0]["zoom"] == wanted,
             what + ": zoom " + (j["views"].empty() ? "none" : j["views"][0]["zoom"].dump()) + ", wanted " +
                 std::to_string(wanted));
  };
  zoom_after("200", "key Return", 2.0, "Return");
  zoom_after("50", "key Tab", 0.5, "Tab");
  // The Tab let go of the field: a digit typed now changes no zoom.
  (void)x.run("type 7");
  const json after_tab = s.inspect_until_frames([](const json&) { return false; }, 10);
  s.expect(!after_tab["views"].empty() && after_tab["views"][0]["zoom"] == 0.5,
           "a digit after Tab reached the field: " + after_tab["views"].dump());
  zoom_after("300", "key Escape", 0.5, "Escape after a Tab");
  // A click on the canvas straight after the digits keeps them, as Return does.
  const json bar = s.inspect()["widgets"]["qv-status-bar"];
  zoom_after("25", "mousemove 400 " + std::to_string(static_cast<int>(bar[1].get<double>() / 2)) + " click 1",
             0.25, "a click on the canvas");
  zoom_after("400", "key Return", 4.0, "Return again");
}

TEST(WindowStatusZoom, ReturnTabEscapeAndAClickAwayEndTheTyping) {
  test::walk_on_xvfb(walk_zoom);
}

TEST(WindowStatusZoom, ReturnTabEscapeAndAClickAwayEndTheTypingOnASlowWindow) {
  test::walk_on_xvfb(walk_zoom, std::chrono::milliseconds(120));
}

}  // namespace
}  // namespace qv::app::window_status_zoom_test
