// Tab and the arrows in a panel and in the brush pop-up, by real keys on an Xvfb screen (xdotool), on a
// quick window and on a slow one whose frames each gather every key sent at once. Once a panel's slider
// has been clicked (not a button of it), Tab walks the panel's controls instead of hiding the panels,
// the arrows step the slider it rings (not a nudge of the layer under the Move tool), the tool letters
// still reach the window, and Escape gives the keys back: Tab then hides the panels again. In the
// options bar's brush pop-up Tab reaches the size slider and the arrows step the size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_panel_keys_test {
namespace {

using nlohmann::json;
using test::after_frames;
using test::call;
using test::middle_of;

struct Outcome {
  json hiding_by_button;  // the panels' hiding after a click on a tab, Tab, and Tab again
  json clicked_fg;     // the foreground after the click on the Hue slider
  json stepped_fg;     // after Tab, Tab, Right, Right
  json hiding_walked;  // the panels' hiding after those Tabs
  json bounds;         // the top layer's bounds before the arrows and after them
  json tool;           // after B, with the slider's panel holding the keys
  json hiding_after;   // after Escape, Tab
  json sizes;          // the brush size before the pop-up's arrows and after
};

Outcome walk(std::chrono::milliseconds frame_pause) {
  Outcome out;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
          return;
        s.expect(test::execute_command(c, "layer.duplicate")["ok"] == true, "duplicate");
        s.expect(test::execute_command(c, "tools.setColors", {{"foreground", "#ff9999"}})["ok"] == true, "colours");
        // The themes that show the Color group's sliders show them on its second tab; the group tall
        // enough to show them whole.
        (void)call(c, "ui.set", {{"tool", "Move"},
                                 {"theme", "classic"},
                                 {"dockTabs", {{"color", 1}}},
                                 {"dock", {{"heights", {{"color", 320}}}}}});
        const json before = after_frames(s);
        if (!s.expect(before["widgets"].contains("qv-color-hue-slider"), "no Hue slider")) return;
        // A click on a panel's tab (a button) leaves Tab to the window: it hides the panels and shows
        // them again.
        (void)x.run("mousemove " + middle_of(before["widgets"]["qv-dock-tab.color.1"]) + " click 1");
        (void)after_frames(s);
        (void)x.run("key --delay 0 Tab");
        out.hiding_by_button = {after_frames(s)["panelHiding"]};
        (void)x.run("key --delay 0 Tab");
        out.hiding_by_button.push_back(after_frames(s)["panelHiding"]);
        (void)x.run("mousemove " + middle_of(before["widgets"]["qv-color-hue-slider"]) + " click 1");
        out.clicked_fg = after_frames(s)["session"]["foreground"];
        // The Saturation row's field, then its slider; two steps up.
        (void)x.run("key --delay 0 Tab");
        out.hiding_walked = after_frames(s)["panelHiding"];
        (void)x.run("key --delay 0 Tab Right Right");
        const json stepped = after_frames(s);
        out.stepped_fg = stepped["session"]["foreground"];
        out.bounds = {before["document"]["layers"][0]["bounds"], stepped["document"]["layers"][0]["bounds"]};
        (void)x.run("key --delay 0 b");
        out.tool = after_frames(s)["tool"];
        (void)x.run("key --delay 0 Escape Tab");
        out.hiding_after = after_frames(s)["panelHiding"];
        (void)x.run("key --delay 0 Tab");
        const json shown = after_frames(s);
        const auto brush_size = [&] {
          return call(c, "engine.execute", {{"command", "tools.setBrush"}, {"params", json::object()}})["result"]["size"];
        };
        out.sizes = {brush_size()};
        if (!s.expect(shown["widgets"].contains("qv-options-brush-picker"), "no brush picker button")) return;
        (void)x.run("mousemove " + middle_of(shown["widgets"]["qv-options-brush-picker"]) + " click 1");
        const json opened = s.inspect_until_frames(
            [](const json& j) { return j["widgets"].contains("qv-picker-size-slider"); }, 30);
        if (!s.expect(opened["widgets"].contains("qv-picker-size-slider"), "the pop-up did not open")) return;
        // The Size field, then the slider.
        (void)x.run("key --delay 0 Tab Tab Right Right");
        (void)after_frames(s);
        out.sizes.push_back(brush_size());
      },
      frame_pause);
  return out;
}

void expect_keys(std::chrono::milliseconds frame_pause) {
  const Outcome o = walk(frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(o.hiding_by_button, json({1, 0})) << "a click on a panel's tab kept Tab from hiding the panels";
  ASSERT_TRUE(o.clicked_fg.is_array() && o.stepped_fg.is_array()) << o.clicked_fg << o.stepped_fg;
  // The click set a hue; the lowest channel stays 153 (0.6 in sRGB). The sliders work in linear light,
  // where that is a saturation of 68.15 % at full brightness: two steps up (70 %) leave the lowest
  // channel 0.30 linear, 149 in bytes, whichever channel it is (one step would leave 151, three 147).
  const auto lowest = [](const json& fg) {
    return std::round(std::min({fg[0].get<double>(), fg[1].get<double>(), fg[2].get<double>()}) * 255);
  };
  EXPECT_EQ(lowest(o.clicked_fg), 153) << o.clicked_fg;
  EXPECT_EQ(lowest(o.stepped_fg), 149) << "the Saturation slider took no two steps: " << o.stepped_fg;
  EXPECT_EQ(o.hiding_walked, 0) << "Tab hid the panels while a panel's slider had the keys";
  EXPECT_EQ(o.bounds[0], o.bounds[1]) << "the arrows nudged the layer";
  EXPECT_EQ(o.tool, "Brush") << "B did not reach the window";
  EXPECT_EQ(o.hiding_after, 1) << "after Escape, Tab did not hide the panels";
  ASSERT_EQ(o.sizes.size(), 2u) << o.sizes;
  EXPECT_EQ(o.sizes[0], 20.0);
  EXPECT_EQ(o.sizes[1], 22.0) << "the pop-up's size slider took no two steps";
}

TEST(WindowPanelKeys, TabWalksAClickedPanelAndTheBrushPopUpOnAQuickWindow) { expect_keys({}); }

TEST(WindowPanelKeys, KeysSentAtOnceWalkAClickedPanelAndTheBrushPopUpOnASlowWindow) {
  expect_keys(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace qv::app::window_panel_keys_test
