// The gradient editor in the Properties panel of the real window on SDL's offscreen driver: the middle
// of three colour stops dragged 30 points below the ramp is deleted on release as one undo step, and
// a click on the lower half of the ramp adds a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_gradient_editor_test {
namespace {

using nlohmann::json;
using test::call;

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

TEST(WindowGradientEditor, AStopDraggedBelowTheRampIsDeletedInOneStep) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  double scale = 1;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const json alone = {{"properties", true}, {"layers", false}, {"history", false}, {"navigator", false}, {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", alone}, {"dockTabs", {{"properties", 0}}}})["ok"] == true, "ui.set panels");
    if (!s.expect(execute(c, "file.new", {{"width", 200}, {"height", 100}})["ok"] == true, "file.new")) return false;
    s.expect(execute(c, "gradient.fill.create", {{"from", {0, 50}},
                                                 {"to", {200, 50}},
                                                 {"stops", {{0, "#000000"}, {0.5, "#ff0000"}, {1, "#ffffff"}}}})["ok"] == true,
             "gradient.fill.create");
    (void)s.inspect();
    const json ramp = s.widget_rect("qv-gradient-ramp");
    if (!s.expect(ramp.is_array(), "the ramp is drawn")) return false;
    seen["before"] = execute(c, "gradient.fill.get")["result"];
    seen["ramp"] = ramp;
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    (void)call(c, "ui.screenshot", {{"path", "ramp.png"}});
    const double x = (ramp[0].get<double>() + ramp[2].get<double>()) / 2, bottom = ramp[3].get<double>();
    (void)call(c, "ui.move", {{"x", x}, {"y", bottom + 10}});
    (void)call(c, "ui.press", {{"x", x}, {"y", bottom + 10}});
    (void)call(c, "ui.move", {{"x", x}, {"y", bottom + 20}});
    (void)call(c, "ui.move", {{"x", x}, {"y", bottom + 30}});
    (void)call(c, "ui.release", {{"x", x}, {"y", bottom + 30}});
    (void)s.inspect();
    seen["dragged"] = execute(c, "gradient.fill.get")["result"];
    s.expect(execute(c, "edit.undo")["ok"] == true, "undo");
    seen["undone"] = execute(c, "gradient.fill.get")["result"];
    // A click on the lower half of the ramp, a quarter of the way along: a new colour stop.
    const double quarter = ramp[0].get<double>() + (ramp[2].get<double>() - ramp[0].get<double>()) / 4;
    (void)call(c, "ui.click", {{"x", quarter}, {"y", bottom - 4}});
    (void)s.inspect();
    seen["added"] = execute(c, "gradient.fill.get")["result"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["before"]["stops"].size(), 3u) << seen["before"];
  EXPECT_EQ(seen["dragged"]["stops"].size(), 2u) << seen["dragged"];
  EXPECT_EQ(seen["undone"]["stops"].size(), 3u) << "one step undoes the drag";
  EXPECT_EQ(seen["added"]["stops"].size(), 4u) << seen["added"];
  // The ramp is drawn: black at its left end, red in its middle, white at its right end.
  const json& ramp = seen["ramp"];
  const double y = (ramp[1].get<double>() + ramp[3].get<double>()) / 2;
  const double left = ramp[0].get<double>() + 1, right = ramp[2].get<double>() - 1, middle = (left + right) / 2;
  const auto pixel = [&](double x) { return test::screenshot_pixel(dir.path / "files" / "ramp.png", x, y, scale); };
  const auto black = pixel(left), red = pixel(middle), white = pixel(right);
  ASSERT_TRUE(black && red && white);
  EXPECT_LE(std::max({(*black)[0], (*black)[1], (*black)[2]}), 24);
  EXPECT_GE((*red)[0], 200);
  EXPECT_LE((*red)[1], 40);
  EXPECT_GE(std::min({(*white)[0], (*white)[1], (*white)[2]}), 230);
}

}  // namespace
}  // namespace qv::app::window_gradient_editor_test
