// Paint on a video layer in the window: a fill on frame 0 stays on the canvas after stepping to frame 1 and
// back. Before, the step back put the unpainted frame on show and the red was gone.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_video_paint_test {
namespace {

using nlohmann::json;
using test::call;

// The client callback gathers three pixels and any faults, and the checks run after the window has
// closed. One document point is sampled on frame 0, on frame 1 and on frame 0 again, so only the
// frame on show can change its colour.
TEST(WindowVideoPaint, PaintOnAFrameShowsAgainAfterSteppingAway) {
  test::TempDir dir;
  std::vector<std::string> faults;
  std::optional<std::array<uint8_t, 3>> painted, next, back;
  const WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto run = test::command_runner(c, s);
    // Kept as its own lambda so that a failed step can leave early while the faults are still
    // copied out below.
    const auto walk = [&] {
      if (!run("file.new", {{"width", 400}, {"height", 300}}) || !run("timeline.create", {{"duration", 3}}) ||
          !run("layer.videoLayers.newBlankVideoLayer") || !run("edit.fill", {{"color", "#ff0000"}}))
        return;
      const std::optional<test::WindowSession::CanvasPoints> page = s.canvas_points();
      if (!page) return;
      // The centre of the 400 x 300 canvas, mapped once and reused for all three shots, so the
      // view must stay put between them.
      const std::array<double, 2> probe = page->at(200, 150);
      const double scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
      const auto canvas_pixel = [&](const std::string& name) {
        (void)s.screenshot(name);
        return test::screenshot_pixel(dir.path / "files" / name, probe[0], probe[1], scale);
      };
      painted = canvas_pixel("painted.png");
      if (!run("timeline.nextFrame")) return;
      next = canvas_pixel("next.png");
      if (!run("timeline.previousFrame")) return;
      back = canvas_pixel("back.png");
    };
    walk();
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  // A walk that stopped early leaves the later pixels empty, and the checks below dereference all
  // three.
  ASSERT_TRUE(painted && next && back);
  const auto red = [](const std::array<uint8_t, 3>& p) { return p[0] >= 200 && p[1] <= 60 && p[2] <= 60; };
  EXPECT_TRUE(red(*painted)) << "the fill shows on frame 0";
  EXPECT_FALSE(red(*next)) << "frame 1 is blank";
  EXPECT_TRUE(red(*back)) << "frame 0 keeps its paint: " << int((*back)[0]) << "," << int((*back)[1]);
}

}  // namespace
}  // namespace qv::app::window_video_paint_test
