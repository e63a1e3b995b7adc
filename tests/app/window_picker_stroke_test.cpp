// The brush preset pop-up of the options bar with the real keys and pointer on an Xvfb screen, on a
// window whose frames are slower than the hand: a size typed in its field and left with Tab, then a
// stroke on the canvas at once, closes the pop-up with the typed size kept, and the next stroke paints
// at that size. Before, the press that came in the frame after the Tab went to the field the Tab
// reached: the pop-up stayed open and the stroke painted nothing. Return and no key at all go alike.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_picker_stroke_test {
namespace {

using nlohmann::json;
using test::call;

std::string at(const std::array<double, 2>& p) {
  return std::to_string(static_cast<int>(p[0])) + " " + std::to_string(static_cast<int>(p[1]));
}

// xdotool's words for a straight stroke from `a` to `b` in ten moves.
std::string stroke_words(const std::array<double, 2>& a, const std::array<double, 2>& b) {
  std::string words = "mousemove " + at(a) + " mousedown 1 ";
  for (int i = 1; i <= 10; ++i)
    words += "mousemove " + at({a[0] + (b[0] - a[0]) * i / 10, a[1] + (b[1] - a[1]) * i / 10}) + " ";
  return words + "mouseup 1 ";
}

TEST(WindowPickerStroke, ASizeTypedInTheBrushPopUpThenAStrokeAtOnceClosesItAndTheNextStrokePaintsAtThatSize) {
  struct Seen {
    bool popup_after_first = true;
    double size = 0;
    std::vector<double> column;  // the red of pixels down the second stroke's middle
  };
  std::vector<std::pair<std::string, Seen>> seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        // The same walk after each way of leaving the field, each on a new page of the same size (so the
        // canvas's points stay): the stroke comes in the very next frames.
        std::optional<test::WindowSession::CanvasPoints> points;
        for (const char* leave : {"key --delay 0 Tab", "key --delay 0 Return", ""}) {
          Seen out;
          if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true,
                        "new"))
            return;
          s.expect(call(c, "ui.set", {{"tool", "Pencil"}})["ok"] == true, "Pencil");
          s.expect(test::execute_command(c, "tools.setBrush", {{"brush", {{"size", 20}}}})["ok"] == true,
                   "size");
          if (!points) points = s.canvas_points();
          if (!points) return;
          const json picker = s.widget_rect("qv-options-brush-picker");
          if (!s.expect(picker.is_array(), "no brush picker")) return;
          const std::array<double, 2> anchor{(picker[0].get<double>() + picker[2].get<double>()) / 2,
                                             (picker[1].get<double>() + picker[3].get<double>()) / 2};
          if (!s.expect(x.run("mousemove " + at(anchor) + " click 1"), "xdotool picker")) return;
          const json size_row =
              s.inspect_until([](const json& i) { return i["widgets"].contains("qv-picker-size"); },
                              std::chrono::seconds(30))["widgets"]["qv-picker-size"];
          if (!s.expect(size_row.is_array(), "the pop-up did not open")) return;
          // The size field ends at the row's right edge, just above its noted line.
          const std::array<double, 2> field{size_row[2].get<double>() - 30, size_row[1].get<double>() - 12};
          const std::string typed =
              "mousemove " + at(field) + " click 1 key --delay 0 ctrl+a 7 " + leave + " ";
          if (!s.expect(x.run(typed + stroke_words(points->at(200, 100), points->at(380, 100))),
                        "xdotool type"))
            return;
          const json after = s.inspect_until_frames(
              [](const json& i) { return !i["widgets"].contains("qv-picker-size"); }, 60);
          out.popup_after_first = after["widgets"].contains("qv-picker-size");
          out.size = after["brush"]["size"].get<double>();
          const size_t history = after["document"]["history"].size();
          if (!s.expect(x.run(stroke_words(points->at(200, 200), points->at(380, 200))), "xdotool stroke"))
            return;
          (void)s.inspect_until([&](const json& i) { return i["document"]["history"].size() > history; },
                                std::chrono::seconds(30));
          for (int y = 190; y <= 210; ++y)
            out.column.push_back(
                test::execute_command(c, "document.pixel", {{"x", 300}, {"y", y}})["result"][0]
                    .get<double>());
          seen.emplace_back(leave, out);
          s.expect(test::execute_command(c, "file.close", {{"save", false}})["ok"] == true, "close");
        }
      },
      std::chrono::milliseconds(150));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(seen.size(), 3u);
  for (const auto& [leave, out] : seen) {
    EXPECT_FALSE(out.popup_after_first) << "the stroke after `" << leave << "` left the pop-up open";
    EXPECT_EQ(out.size, 7) << leave;
    int painted = 0;
    for (const double red : out.column) painted += red < 0.5 ? 1 : 0;
    EXPECT_EQ(painted, 7) << "the second stroke's width after `" << leave << "`";
  }
}

}  // namespace
}  // namespace qv::app::window_picker_stroke_test
