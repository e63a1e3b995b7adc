// The analysis marks and artboards in the window on SDL's offscreen driver, driven through the control
// port as a user would: a Count tool click adds a marker that the canvas paints in its group's colour,
// a note shows its icon, Window › Notes opens the notes window, and an artboard gets the pasteboard
// around it.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_analysis_test {
namespace {

using nlohmann::json;
using test::call;

// Whether the screenshot holds, within `rect` (points), a pixel within 40 of `rgb`.
bool colour_in(const codecs::DecodedImage& image, std::array<double, 4> rect, double scale,
               std::array<int, 3> rgb) {
  const size_t px = image.pixel_bytes();
  if (px < 3) return false;
  for (size_t y = size_t(std::max(rect[1], 0.0) * scale); y < size_t(rect[3] * scale) && y < image.height;
       ++y)
    for (size_t x = size_t(std::max(rect[0], 0.0) * scale); x < size_t(rect[2] * scale) && x < image.width;
         ++x) {
      const uint8_t* p = image.pixels.data() + y * image.row_bytes() + x * px;
      if (std::abs(p[0] - rgb[0]) < 40 && std::abs(p[1] - rgb[1]) < 40 && std::abs(p[2] - rgb[2]) < 40)
        return true;
    }
  return false;
}

TEST(WindowAnalysis, CountMarkersNoteIconsAndTheNotesWindow) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  std::optional<test::WindowSession::CanvasPoints> points;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 200}, {"height", 100}}}});
    seen["note"] = call(c, "engine.execute", {{"command", "notes.add"}, {"params", {{"x", 150}, {"y", 20}}}});
    (void)call(c, "ui.set", {{"tool", "Count"}});
    points = s.canvas_points();
    if (!points) return false;
    // A click with the Count tool adds a marker where it lands.
    const auto at = points->at(40, 60);
    (void)call(c, "ui.click", {{"x", at[0]}, {"y", at[1]}});
    seen["shot"] = s.screenshot("marks.png");
    seen["notes"] = call(c, "ui.menu.invoke", {{"command", "window.panel.notes"}});
    (void)s.screenshot("notes.png");
    seen["inspect"] = s.inspect();
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(points);
  ASSERT_EQ(seen["note"]["ok"], true) << seen["note"];

  const codecs::DecodedImage shot = test::read_screenshot(dir, "marks.png");
  ASSERT_GT(shot.width, 0u);
  const double scale = seen["shot"]["window"]["pixelsPerPoint"].get<double>();
  // The marker: a red disc on the white page at the click.
  const auto marker = points->at(40, 60);
  EXPECT_TRUE(
      colour_in(shot, {marker[0] - 2, marker[1] - 2, marker[0] + 2, marker[1] + 2}, scale, {255, 0, 0}));
  // The note icon: pale yellow, 16 × 20 points from its anchor.
  const auto note = points->at(150, 20);
  EXPECT_TRUE(colour_in(shot, {note[0] + 4, note[1] + 2, note[0] + 10, note[1] + 6}, scale, {255, 255, 130}));
  EXPECT_TRUE(seen["inspect"]["widgets"].contains("qv-window.notes")) << seen["notes"];
}

TEST(WindowAnalysis, AnArtboardGetsThePasteboardAroundItAndItsOutline) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  std::optional<test::WindowSession::CanvasPoints> points;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 200}, {"height", 100}}}});
    seen["board"] = call(
        c, "engine.execute",
        {{"command", "layer.new.artboard"}, {"params", {{"rect", {40, 20, 80, 60}}, {"name", "Board"}}}});
    points = s.canvas_points();
    if (!points) return false;
    seen["shot"] = s.screenshot("boards.png");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(points);
  ASSERT_EQ(seen["board"]["ok"], true) << seen["board"];

  const codecs::DecodedImage shot = test::read_screenshot(dir, "boards.png");
  ASSERT_GT(shot.width, 0u);
  const double scale = seen["shot"]["window"]["pixelsPerPoint"].get<double>();
  const auto around = [&](double x, double y, double reach) {
    const auto p = points->at(x, y);
    return std::array<double, 4>{p[0] - reach, p[1] - reach, p[0] + reach, p[1] + reach};
  };
  // Inside the board the white page shows; the document outside it is the pasteboard, never white.
  EXPECT_TRUE(colour_in(shot, around(80, 50, 2), scale, {255, 255, 255}));
  EXPECT_FALSE(colour_in(shot, around(170, 80, 2), scale, {255, 255, 255}));
  EXPECT_FALSE(colour_in(shot, around(20, 50, 2), scale, {255, 255, 255}));
  // The new board holds the active layer: its outline, just outside its left edge, in the accent.
  const auto edge = points->at(40, 50);
  EXPECT_TRUE(colour_in(shot, {edge[0] - 3, edge[1] - 2, edge[0], edge[1] + 2}, scale, {234, 153, 63}));
  // ...and outside it only: the board's own first column stays the page's white.
  EXPECT_FALSE(colour_in(shot, {edge[0], edge[1] - 2, edge[0] + 1, edge[1] + 2}, scale, {234, 153, 63}));
  EXPECT_TRUE(colour_in(shot, {edge[0], edge[1] - 2, edge[0] + 1, edge[1] + 2}, scale, {255, 255, 255}));
}

}  // namespace
}  // namespace qv::app::window_analysis_test
