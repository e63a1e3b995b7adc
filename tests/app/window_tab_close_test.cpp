// A document tab's close cross with the real pointer on an Xvfb screen, on a quick window and on one
// whose frames are slower than the hand: it acts as a button does, on a press let go over it. A press
// dragged off the cross and let go on the canvas closes nothing (before, the press alone closed the
// document) and never activates the cross's tab; a click, quick or held, closes the document.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace qv::app::window_tab_close_test
