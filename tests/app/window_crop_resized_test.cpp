// A crop box whose canvas changes size under it, with real pointer and keys on an Xvfb screen: the Crop
// tool's box dragged out, Canvas Size run from the control port, then Return. The box goes with a word on
// the status line and Return crops nothing; before, Return cropped the enlarged canvas with the box drawn
// on the old one. Once on a quick window, once on one whose frames are slower than the hand.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_crop_resized_test {
namespace {

using nlohmann::json;
using test::after_frames;
using test::call;
using test::words_at;

constexpr std::chrono::seconds kPatience{30};
constexpr std::string_view kRemoved = "The crop box was removed because the canvas size changed";

struct Seen {
  json resized;  // the inspection once Canvas Size ran
  json ended;    // after Return
};

Seen walk(std::chrono::milliseconds frame_pause) {
  Seen seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = test::command_runner(c, s);
        if (!run("file.new", {{"width", 400}, {"height", 300}})) return;
        s.expect(call(c, "ui.set", {{"tool", "crop"}})["ok"] == true, "ui.set");
        const auto points = s.canvas_points();
        if (!points) return;
        const auto from = points->at(40, 40), to = points->at(200, 150);
        std::string words = "mousemove " + words_at(from[0], from[1]) + " mousedown 1 ";
        for (int i = 1; i <= 8; ++i)
          words += "mousemove " + words_at(from[0] + (to[0] - from[0]) * i / 8, from[1] + (to[1] - from[1]) * i / 8) + " ";
        if (!s.expect(x.run_in_place(words + "mouseup 1"), "crop drag")) return;
        (void)after_frames(s);
        if (!run("image.canvasSize", {{"width", 600}, {"height", 400}})) return;
        seen.resized = s.inspect_until([](const json& j) { return j["document"]["width"] == 600; }, kPatience);
        if (!s.expect(x.run_in_place("key Return"), "Return")) return;
        (void)s.inspect_until([](const json& j) { return j["status"] == kRemoved; }, kPatience);
        seen.ended = after_frames(s);
      },
      frame_pause);
  return seen;
}

void check(const Seen& seen) {
  ASSERT_TRUE(seen.ended.is_object()) << "the walk ended early";
  EXPECT_EQ(seen.ended["status"], kRemoved);
  EXPECT_EQ(seen.ended["document"]["width"], 600) << "Return cropped with the stale box";
  EXPECT_EQ(seen.ended["document"]["height"], 400);
  EXPECT_EQ(seen.ended["document"]["history"], seen.resized["document"]["history"]) << "no step was added";
}

TEST(WindowCropResized, ABoxWhoseCanvasChangedSizeGoesAndReturnCropsNothing) { check(walk({})); }

TEST(WindowCropResized, ABoxWhoseCanvasChangedSizeGoesOnASlowWindow) { check(walk(std::chrono::milliseconds(120))); }

}  // namespace
}  // namespace qv::app::window_crop_resized_test
