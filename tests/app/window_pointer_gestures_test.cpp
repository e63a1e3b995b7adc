// Quick strokes and a quick crop with the real pointer on an Xvfb screen (xdotool), on a window whose
// frames are slower than the hand: each stroke is a step of its own with nothing painted between one's
// end and the next one's start, and the crop is the box the drag drew. Before, a release and the next
// press that fell in one frame continued the old stroke (one step, zig-zag chords), and a press whose
// frame went on moving began where the frame's last move was (the crop came out short).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_pointer_gestures_test {
namespace {

using nlohmann::json;
using test::call;

// xdotool's words for a drag through `points` (window points, which are the screen's here): pressed at
// the first, moved through the rest at once, let go at the last.
std::string drag_words(const std::vector<std::array<double, 2>>& points) {
  const auto at = [](const std::array<double, 2>& p) {
    return std::to_string(static_cast<int>(p[0])) + " " + std::to_string(static_cast<int>(p[1]));
  };
  std::string words = "mousemove " + at(points.front()) + " mousedown 1 ";
  for (size_t i = 1; i < points.size(); ++i) words += "mousemove " + at(points[i]) + " ";
  return words + "mouseup 1 ";
}

TEST(WindowPointerGestures, QuickStrokesAndACropOnASlowWindowLandAsTheHandMadeThem) {
  json history, crop;
  std::vector<json> on_strokes, between_strokes;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true,
                      "new"))
          return;
        (void)test::settled(c);
        s.expect(call(c, "ui.set", {{"tool", "Brush"}})["ok"] == true, "Brush");
        s.expect(test::execute_command(c, "tools.setBrush", {{"brush", {{"size", 12}}}})["ok"] == true,
                 "size");
        const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
        if (!points) return;
        const auto line = [&](double x0, double y0, double x1, double y1, int steps) {
          std::vector<std::array<double, 2>> out;
          for (int i = 0; i <= steps; ++i)
            out.push_back(points->at(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps));
          return out;
        };
        // Five strokes of 40 moves each, one straight after the other.
        std::string words;
        for (int k = 0; k < 5; ++k) words += drag_words(line(60, 40 + 50 * k, 340, 40 + 50 * k, 40));
        if (!s.expect(x.run(words), "xdotool strokes")) return;
        history = s.inspect_until([](const json& j) { return j["document"]["history"].size() >= 6; },
                                  std::chrono::seconds(30))["document"]["history"];
        const auto pixel = [&](int px, int py) {
          return test::execute_command(c, "document.pixel", {{"x", px}, {"y", py}})["result"];
        };
        for (int k = 0; k < 5; ++k) {
          on_strokes.push_back(pixel(200, 40 + 50 * k));
          if (k > 0) between_strokes.push_back(pixel(200, 40 + 50 * k - 25));
        }

        // A crop box drawn at once and confirmed with Return.
        s.expect(call(c, "ui.set", {{"tool", "Crop"}})["ok"] == true, "Crop");
        if (!s.expect(x.run(drag_words(line(60, 40, 260, 190, 20)) + "key Return"), "xdotool crop")) return;
        crop = s.inspect_until([](const json& j) { return j["document"]["width"] != 400; },
                               std::chrono::seconds(30))["document"];
      },
      std::chrono::milliseconds(150));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(history,
            json::array({"Open", "Brush Tool", "Brush Tool", "Brush Tool", "Brush Tool", "Brush Tool"}));
  for (const json& p : on_strokes) EXPECT_LT(p[0].get<double>(), 0.5) << "the stroke is painted: " << p;
  for (const json& p : between_strokes)
    EXPECT_GT(p[0].get<double>(), 0.99) << "a chord between strokes: " << p;
  ASSERT_TRUE(crop.is_object());
  EXPECT_NEAR(crop["width"].get<double>(), 200, 2) << crop["history"];
  EXPECT_NEAR(crop["height"].get<double>(), 150, 2);
}

}  // namespace
}  // namespace qv::app::window_pointer_gestures_test
