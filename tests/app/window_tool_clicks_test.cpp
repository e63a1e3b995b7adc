// Clicks of the outline tools with the real pointer on an Xvfb screen (xdotool), on a quick window and
// on one whose frames take longer than the double-click time, so that a tool's clicks and keys share
// a frame. The Pen: corner clicks, a click-drag's smooth knot and a click on the first anchor close a
// path where the clicks were; a double click ends an open one at its last click, with no knot of its
// own (before, it added a second knot on the last one and went on drawing). On the slow window a double
// click whose presses were read in two frames was two clicks, as far apart as the frames: the Pen and
// the Polygonal Lasso went on with their outline. The Polygonal Lasso: Shift or Alt held at the first
// corner's click adds the outline to the selection or takes it away, however the outline is closed
// (before, only the modifiers held at the closing click counted, so the outline replaced it).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_tool_clicks_test {
namespace {

using nlohmann::json;
using test::call;

std::string at(std::array<double, 2> p) {
  return std::to_string(std::lround(p[0])) + " " + std::to_string(std::lround(p[1])) + " ";
}

// The work path's subpaths, as anchors and whether each is closed.
json work_subpaths(test::ControlClient& c) {
  const json r = test::execute_command(c, "path.info", {{"name", "work"}});
  json out = json::array();
  if (r["ok"] != true) return out;
  for (const json& sub : r["result"]["path"]["subpaths"]) {
    json anchors = json::array();
    for (const json& k : sub["knots"]) anchors.push_back(k["anchor"]);
    out.push_back({{"closed", sub["closed"]}, {"anchors", anchors}});
  }
  return out;
}

// The inspection once the window has drawn the frames that take what xdotool sent: the history has
// `steps` entries (or more), then a few frames more for anything still queued behind it.
json after_steps(test::WindowSession& s, size_t steps) {
  (void)s.inspect_until([&](const json& j) { return j["document"]["history"].size() >= steps; },
                        std::chrono::seconds(30));
  json j;
  for (int frames = 0; frames < 8; ++frames) j = s.inspect();
  return j;
}

struct Seen {
  json closed_path, open_paths = json::array(), pen_after = json::array(), add_bounds, subtract_bounds, history;
};

void walk_outlines(std::chrono::milliseconds frame_pause, Seen& seen) {
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = [&](const std::string& what, const json& r) {
          return s.expect(r["ok"] == true, what + ": " + r.dump());
        };
        if (!run("new", test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}}))) return;
        (void)test::settled(c);
        (void)run("Pen", call(c, "ui.set", {{"tool", "Pen"}}));
        const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
        if (!points) return;
        const auto p = [&](double px, double py) { return at(points->at(px, py)); };
        size_t steps = s.inspect()["document"]["history"].size();

        // Two corners, a smooth knot dragged out, a corner, and a click on the first anchor.
        const std::array<double, 2> smooth = points->at(200, 200);
        if (!s.expect(x.run("mousemove " + p(100, 100) + "click 1 mousemove " + p(200, 100) + "click 1 mousemove " +
                            at(smooth) + "mousedown 1 mousemove " + at({smooth[0] + 10, smooth[1]}) + "mousemove " +
                            at({smooth[0] + 30, smooth[1]}) + "mouseup 1 mousemove " + p(100, 200) + "click 1 mousemove " +
                            p(100, 100) + "click 1"),
                      "xdotool closed path"))
          return;
        (void)after_steps(s, ++steps);
        seen.closed_path = work_subpaths(c);

        // Three open paths, each two clicks and a double click on its third corner: a slow frame reads
        // the double click's presses in one frame or in two, as the frame's end falls.
        for (int k = 0; k < 3; ++k) {
          const double y = 230 + 25 * k;
          if (!s.expect(x.run("mousemove " + p(60, y) + "click 1 mousemove " + p(150, y + 5) + "click 1 mousemove " +
                              p(250, y) + "click --repeat 2 --delay 180 1"),
                        "xdotool open path"))
            return;
          seen.pen_after.push_back(after_steps(s, ++steps)["penPath"]);
          seen.open_paths.push_back(work_subpaths(c));
        }

        // The Polygonal Lasso: a selection, an outline started with Shift held that overlaps none of it,
        // closed by a double click with nothing held; then one started with Alt over its left part,
        // closed by Enter.
        (void)run("selection", test::execute_command(c, "select.rect", {{"x", 20}, {"y", 20}, {"width", 100},
                                                                         {"height", 80}}));
        (void)run("Polygonal Lasso", call(c, "ui.set", {{"tool", "PolygonLasso"}}));
        steps = s.inspect()["document"]["history"].size();
        if (!s.expect(x.run("mousemove " + p(200, 150) + "keydown shift click 1 keyup shift mousemove " + p(300, 150) +
                            "click 1 mousemove " + p(300, 250) + "click --repeat 2 --delay 180 1"),
                      "xdotool add"))
          return;
        (void)after_steps(s, ++steps);
        if (!s.expect(x.run("mousemove " + p(330, 20) + "keydown shift click 1 keyup shift mousemove " + p(390, 20) +
                            "click 1 mousemove " + p(390, 80) + "click --repeat 2 --delay 180 1"),
                      "xdotool add"))
          return;
        seen.add_bounds = after_steps(s, ++steps)["document"]["selectionBounds"];
        if (!s.expect(x.run("mousemove " + p(0, 0) + "keydown alt click 1 keyup alt mousemove " + p(70, 0) +
                            "click 1 mousemove " + p(70, 300) + "click 1 mousemove " + p(0, 300) + "click 1 key Return"),
                      "xdotool subtract"))
          return;
        const json j = after_steps(s, ++steps);
        seen.subtract_bounds = j["document"]["selectionBounds"];
        seen.history = j["document"]["history"];
      },
      frame_pause);
}

TEST(WindowToolClicks, PenPathsAndPolygonOutlinesLandAsClickedOnAQuickAndASlowWindow) {
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
    SCOPED_TRACE("frame pause " + std::to_string(pause.count()) + " ms");
    Seen seen;
    walk_outlines(pause, seen);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    const json corners = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    EXPECT_EQ(seen.closed_path, json::array({{{"closed", true}, {"anchors", corners}}}));
    for (int k = 0; k < 3; ++k) {
      const double y = 230 + 25 * k;
      const json open = {{60, y}, {150, y + 5}, {250, y}};
      EXPECT_EQ(seen.open_paths[k], json::array({{{"closed", false}, {"anchors", open}}})) << k;
      EXPECT_TRUE(seen.pen_after[k].is_null()) << "the double click left the path in progress: " << seen.pen_after[k];
    }
    // The two triangles added to the rectangle: their union's bounds (anti-aliased edges a pixel out).
    ASSERT_TRUE(seen.add_bounds.is_array()) << seen.add_bounds;
    EXPECT_NEAR(seen.add_bounds[0].get<double>(), 20, 1.5) << seen.add_bounds;
    EXPECT_NEAR(seen.add_bounds[1].get<double>(), 20, 1.5) << seen.add_bounds;
    EXPECT_NEAR(seen.add_bounds[2].get<double>(), 370, 2.5) << seen.add_bounds;
    EXPECT_NEAR(seen.add_bounds[3].get<double>(), 230, 2.5) << seen.add_bounds;
    // The band x < 70 taken from it: the rectangle's right part from 70 on, and the triangles.
    ASSERT_TRUE(seen.subtract_bounds.is_array()) << seen.subtract_bounds;
    EXPECT_NEAR(seen.subtract_bounds[0].get<double>(), 70, 1.5) << seen.subtract_bounds;
    EXPECT_NEAR(seen.subtract_bounds[1].get<double>(), 20, 1.5) << seen.subtract_bounds;
    EXPECT_NEAR(seen.subtract_bounds[2].get<double>(), 320, 2.5) << seen.subtract_bounds;
    EXPECT_EQ(seen.history.back(), "Lasso") << seen.history;
  }
}

}  // namespace
}  // namespace qv::app::window_tool_clicks_test
