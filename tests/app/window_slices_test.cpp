// The slice tools in the window on SDL's offscreen driver, driven through the control port as a user
// would: a document divided into two slices shows both numbers on the canvas, a click with Slice
// Select selects the slice under it, and a double-click opens the Slice Options dialog, whose OK runs
// "slice.set" for that slice.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_slices_test {
namespace {

using nlohmann::json;
using test::call;

// Whether the screenshot holds, within `rect` (points), a pixel near `colour` and a near-white one:
// a number badge's fill and its digits, lighter than it.
struct BadgeSeen {
  bool fill = false, digits = false;
};
BadgeSeen badge_in(const codecs::DecodedImage& image, std::array<double, 4> rect, double scale) {
  BadgeSeen seen;
  const size_t px = image.pixel_bytes();
  if (px < 3) return seen;
  for (size_t y = size_t(rect[1] * scale); y < size_t(rect[3] * scale) && y < image.height; ++y)
    for (size_t x = size_t(rect[0] * scale); x < size_t(rect[2] * scale) && x < image.width; ++x) {
      const uint8_t* p = image.pixels.data() + y * image.row_bytes() + x * px;
      if (std::abs(p[0] - 56) < 12 && std::abs(p[1] - 181) < 12 && std::abs(p[2] - 255) < 12) seen.fill = true;
      // The digits are thin white strokes, blended with the fill at their edges.
      if (p[0] > 140 && p[1] > 200 && p[2] > 230) seen.digits = true;
    }
  return seen;
}

TEST(WindowSlices, NumbersSelectionAndTheSliceOptionsDialog) {
  test::TempDir dir;
  std::map<std::string, json> seen;  // checked on the test's thread once the window has closed
  std::vector<std::string> faults;
  std::optional<test::WindowSession::CanvasPoints> points;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 200}, {"height", 100}}}});
    // The one automatic slice, cut into a left and a right half.
    seen["divide"] = call(c, "engine.execute",
                          {{"command", "slice.divide"}, {"params", {{"number", 1}, {"horizontal", 1}, {"vertical", 2}}}});
    (void)call(c, "ui.set", {{"tool", "SliceSelect"}});
    points = s.canvas_points();
    if (!points) return false;
    seen["shot"] = s.screenshot("slices.png");

    // A click in the right half selects slice 2.
    (void)call(c, "ui.pointer", {{"events", json::array({{{"kind", "down"}, {"x", 150}, {"y", 50}},
                                                         {{"kind", "up"}, {"x", 150}, {"y", 50}}})}});
    seen["selected"] = s.inspect();

    // A double-click on the left half selects it and opens its options.
    const auto at = points->at(50, 50);
    (void)call(c, "ui.click", {{"x", at[0]}, {"y", at[1]}, {"count", 2}});
    const json opened = s.inspect_until([](const json& j) { return !j["dialogs"].empty(); });
    seen["opened"] = opened;
    if (!opened["dialogs"].empty()) {
      seen["confirm"] = call(c, "ui.dialog.confirm", {{"dialog", opened["dialogs"][0]["id"]}});
      seen["confirmed"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(points);
  ASSERT_EQ(seen["divide"]["ok"], true) << seen["divide"];

  // Both numbers are drawn at their slices' top-left corners: the slice colour's badge with digits.
  const codecs::DecodedImage shot = test::read_screenshot(dir, "slices.png");
  ASSERT_GT(shot.width, 0u);
  const double scale = seen["shot"]["window"]["pixelsPerPoint"].get<double>();
  for (const double left : {0.0, 100.0}) {
    const auto corner = points->at(left, 0);
    // Inside the badge, over its first digit.
    const BadgeSeen b = badge_in(shot, {corner[0] + 4, corner[1] + 3, corner[0] + 12, corner[1] + 12}, scale);
    EXPECT_TRUE(b.fill) << "badge of the slice at x " << left;
    EXPECT_TRUE(b.digits) << "number of the slice at x " << left;
  }

  EXPECT_EQ(seen["selected"]["selectedSlice"], 2) << seen["selected"]["status"];
  const json& dialogs = seen["opened"]["dialogs"];
  ASSERT_EQ(dialogs.size(), 1u) << seen["opened"]["status"];
  EXPECT_EQ(dialogs[0]["title"], "Slice Options");
  EXPECT_EQ(dialogs[0]["fields"]["number"], 1);
  EXPECT_EQ(dialogs[0]["fields"]["__command"], "slice.set");
  EXPECT_EQ(seen["opened"]["selectedSlice"], 1);

  // OK ran the dialog's command: the engine's answer is what shows, whether or not it holds the command.
  EXPECT_TRUE(seen["confirmed"]["dialogs"].empty());
  const json& confirmed = seen["confirmed"];
  const bool ran = confirmed["perf"]["timings"]["lastCommand"] == "slice.set" ||
                   confirmed["status"].get<std::string>().find("slice.set") != std::string::npos;
  EXPECT_TRUE(ran) << confirmed["status"] << " " << seen["confirm"];
}

}  // namespace
}  // namespace qv::app::window_slices_test
