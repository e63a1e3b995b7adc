// The compact document tab strip's controls with the real pointer on an Xvfb screen, on a quick window
// and on one whose frames are slower than the hand: each acts as a button does, on a press let go over
// it. A press dragged off a tab's cross and let go on the canvas closes nothing (before, the press alone
// closed the document) and never activates the cross's tab; a click, quick or held, closes the document.
// So with a tab (a press dragged off it keeps the active document) and the strip's scroll steps.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_tab_close_test {
namespace {

using nlohmann::json;
using test::call;

struct Seen {
  json start, dragged_off, clicked, held;
};

void walk_tab_cross(test::ControlClient& c, test::WindowSession& s, const test::XKeys& x, Seen& seen) {
  for (int i = 0; i < 3; ++i)
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "new"))
      return;
  seen.start = test::settled(c);
  // The first tab's cross: not the active document's (the last one made is).
  const json cross = s.widget_rect("tab.close.0");
  if (cross.is_null()) return;
  const std::string on_cross = test::middle_of(cross);
  const std::string off = test::words_at(seen.start["window"]["width"].get<double>() * 0.4,
                                         seen.start["window"]["height"].get<double>() * 0.5);
  if (!s.expect(x.run("mousemove " + on_cross + " mousedown 1 mousemove " + off + " mouseup 1"), "drag off"))
    return;
  seen.dragged_off = test::after_frames(s);
  if (!s.expect(x.run("mousemove " + on_cross + " click 1"), "click")) return;
  seen.clicked = s.inspect_until([&](const json& j) {
    return j["documentTabs"].size() < seen.start["documentTabs"].size() || !j["closePrompt"].is_null();
  });
  const json next = s.widget_rect("tab.close.1");
  if (next.is_null()) return;
  if (!s.expect(x.run("mousemove " + test::middle_of(next) + " mousedown 1 sleep 0.15 mouseup 1"), "held click"))
    return;
  seen.held = s.inspect_until([&](const json& j) {
    return j["documentTabs"].size() < seen.clicked["documentTabs"].size() || !j["closePrompt"].is_null();
  });
}

TEST(WindowTabClose, TheCrossClosesOnAReleaseOverItAndADragOffClosesNothing) {
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(120)}) {
    SCOPED_TRACE("frame pause " + std::to_string(pause.count()) + " ms");
    Seen seen;
    test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s,
                           const test::XKeys& x) { walk_tab_cross(c, s, x, seen); },
                       pause);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(seen.start["documentTabs"].size(), 3u);
    EXPECT_EQ(seen.dragged_off["documentTabs"].size(), 3u) << "a press dragged off the cross closed its document";
    EXPECT_EQ(seen.dragged_off["title"], seen.start["title"]) << "the press on the cross activated its tab";
    EXPECT_TRUE(seen.dragged_off["closePrompt"].is_null());
    const auto closed = [](const json& j, size_t before) {
      return j["documentTabs"].size() == before - 1 || !j["closePrompt"].is_null();
    };
    EXPECT_TRUE(closed(seen.clicked, 3)) << "a click on the cross closed nothing";
    EXPECT_TRUE(closed(seen.held, seen.clicked["documentTabs"].size())) << "a held click on the cross closed nothing";
  }
}

// A press on each of `ids`' controls, dragged off and let go on the canvas, and then a click on it.
struct PressThenClick {
  json dragged_off, clicked;
};

// Five documents whose long names overflow the strip, so that the scroll steps show; the last one made
// is active and the strip shows it, so the step back can step.
void walk_strip_controls(test::ControlClient& c, test::WindowSession& s, const test::XKeys& x, json& start,
                         PressThenClick& tab, PressThenClick& step) {
  for (int i = 0; i < 5; ++i)
    if (!s.expect(test::execute_command(c, "file.new",
                                        {{"width", 64},
                                         {"height", 48},
                                         {"name", "A document with a name long enough " + std::to_string(i)}})["ok"] == true,
                  "new"))
      return;
  start = test::settled(c);
  const std::string off = test::words_at(start["window"]["width"].get<double>() * 0.4,
                                         start["window"]["height"].get<double>() * 0.5);
  const auto press_then_click = [&](const std::string& at, PressThenClick& seen) {
    const json before = s.inspect();
    if (!s.expect(x.run("mousemove " + at + " mousedown 1 mousemove " + off + " mouseup 1"), "drag off")) return;
    seen.dragged_off = test::after_frames(s);
    if (!s.expect(x.run("mousemove " + at + " click 1"), "click")) return;
    seen.clicked = s.inspect_until([&](const json& j) { return j["session"]["active"] != before["session"]["active"]; });
  };
  // The step back, first: it activates the document before the first one shown.
  const json back = s.widget_rect("tab.scroll.previous");
  if (back.is_null()) return;
  press_then_click(test::middle_of(back), step);
  // A tab's body, right of its cross: the first one shown, which is not the active one after the step.
  const json cross = s.widget_rect("tab.close." + step.clicked["session"]["active"].dump());
  if (cross.is_null()) return;
  const json strip_tabs = s.inspect()["widgets"];
  std::optional<size_t> first;
  for (size_t i = 0; i < 5; ++i)
    if (strip_tabs.contains("tab.close." + std::to_string(i)) && i != step.clicked["session"]["active"]) {
      first = i;
      break;
    }
  if (!s.expect(first.has_value(), "no other tab shown: " + strip_tabs.dump())) return;
  const json other = strip_tabs["tab.close." + std::to_string(*first)];
  press_then_click(test::words_at(other[2].get<double>() + 30, (other[1].get<double>() + other[3].get<double>()) / 2),
                   tab);
}

TEST(WindowTabClose, ATabAndTheScrollStepsActOnAReleaseOverThemAndADragOffDoesNothing) {
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(120)}) {
    SCOPED_TRACE("frame pause " + std::to_string(pause.count()) + " ms");
    json start;
    PressThenClick tab, step;
    test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s,
                           const test::XKeys& x) { walk_strip_controls(c, s, x, start, tab, step); },
                       pause);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(start["session"]["active"], 4) << start["session"];
    // The step back activates the document just before the first one shown.
    size_t first_shown = 0;
    while (first_shown < 5 && !start["widgets"].contains("tab.close." + std::to_string(first_shown))) ++first_shown;
    ASSERT_TRUE(first_shown > 0 && first_shown < 5) << start["widgets"].dump();
    EXPECT_EQ(step.dragged_off["session"]["active"], 4) << "a press dragged off the step back stepped";
    EXPECT_EQ(step.clicked["session"]["active"], first_shown - 1) << "a click on the step back did not step";
    const json after_step = step.clicked["session"]["active"];
    EXPECT_EQ(tab.dragged_off["session"]["active"], after_step) << "a press dragged off a tab activated it";
    EXPECT_NE(tab.clicked["session"]["active"], after_step) << "a click on a tab did not activate it";
    EXPECT_EQ(tab.clicked["session"]["documents"].size(), 5u);
  }
}

}  // namespace
}  // namespace qv::app::window_tab_close_test
