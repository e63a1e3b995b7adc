// The Brush Settings window in the real window on SDL's offscreen driver, driven over the control port
// as a user would: F5 opens it, its tabs switch, a preset tile picks a brush, the close button shuts it,
// and the options bar's brush button opens the compact picker; what the snapshot and the screenshots
// show afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "codecs/png/png.hpp"
#include "support/control_window.hpp"

namespace qv::app::window_brushes_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// The pixels of a screenshot inside a rectangle given in points, row by row.
std::optional<std::vector<uint8_t>> pixels_in(const fs::path& file, const json& rect, double ppp) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = codecs::decode_png(bytes, codecs::DecodeLimits{});
  if (!image || image->pixel_bytes() != 4) return std::nullopt;
  std::vector<uint8_t> out;
  const auto x0 = static_cast<uint32_t>(rect[0].get<double>() * ppp), y0 = static_cast<uint32_t>(rect[1].get<double>() * ppp);
  const auto x1 = static_cast<uint32_t>(rect[2].get<double>() * ppp), y1 = static_cast<uint32_t>(rect[3].get<double>() * ppp);
  for (uint32_t y = y0; y < y1 && y < image->height; ++y)
    for (uint32_t x = x0; x < x1 && x < image->width; ++x) {
      const uint8_t* p = image->pixels.data() + (size_t{y} * image->width + x) * 4;
      out.insert(out.end(), p, p + 3);
    }
  return out;
}

TEST(WindowBrushes, F5OpensTheWindowItsTabsSwitchATilePicksABrushAndCloseShutsIt) {
  test::TempDir dir;
  json before, opened, brushes, gridded, picked, closed, picker, brush_before, brush_after;
  std::optional<std::string> tile;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    before = settled(c);
    (void)call(c, "ui.screenshot", {{"path", "before.png"}});
    (void)call(c, "ui.key", {{"key", "F5"}});
    opened = settled(c);
    (void)call(c, "ui.screenshot", {{"path", "opened.png"}});
    if (!opened["widgets"].contains("qv-brush-tab-brushes")) return false;
    (void)test::click_middle(c, opened["widgets"]["qv-brush-tab-brushes"]);
    brushes = settled(c);
    if (!brushes["widgets"].contains("qv-brushes-grid-view")) return false;
    (void)test::click_middle(c, brushes["widgets"]["qv-brushes-grid-view"]);
    gridded = settled(c);
    // (An empty "tools.setBrush" answers the brush and changes nothing.) The built-in "Soft Round" (45 px, hardness 0) is not the brush a fresh start holds.
    if (gridded["widgets"].contains("qv-brushes-tile:Soft Round")) tile = "qv-brushes-tile:Soft Round";
    if (!tile) return false;
    brush_before = call(c, "engine.execute", {{"command", "tools.setBrush"}, {"params", json::object()}})["result"];
    (void)test::click_middle(c, gridded["widgets"][*tile]);
    picked = settled(c);
    brush_after = call(c, "engine.execute", {{"command", "tools.setBrush"}, {"params", json::object()}})["result"];
    if (!picked["widgets"].contains("qv-brush-settings-close")) return false;
    (void)test::click_middle(c, picked["widgets"]["qv-brush-settings-close"]);
    closed = settled(c);
    // The options bar's brush button opens the compact picker under it.
    if (closed["widgets"].contains("qv-options-brush-picker"))
      (void)test::click_middle(c, closed["widgets"]["qv-options-brush-picker"]);
    picker = settled(c);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_FALSE(before["widgets"].contains("qv-brush-settings-window"));
  ASSERT_TRUE(opened["widgets"].contains("qv-brush-settings-window")) << opened["widgets"];
  const json window = opened["widgets"]["qv-brush-settings-window"];
  // The window was drawn where the snapshot says: its pixels changed.
  const double ppp = opened["window"]["pixelsPerPoint"].get<double>();
  const auto a = pixels_in(dir.path / "files" / "before.png", window, ppp);
  const auto b = pixels_in(dir.path / "files" / "opened.png", window, ppp);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), b->size());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(opened["widgets"].contains("qv-brush-preview-strip"));

  EXPECT_TRUE(brushes["widgets"].contains("qv-brushes-count")) << brushes["widgets"];
  EXPECT_FALSE(brushes["widgets"].contains("qv-brush-preview-strip"));
  ASSERT_TRUE(tile) << gridded["widgets"];
  const json t = gridded["widgets"][*tile];
  EXPECT_NEAR(t[2].get<double>() - t[0].get<double>(), 52, 0.01);
  EXPECT_NEAR(t[3].get<double>() - t[1].get<double>(), 58, 0.01);
  ASSERT_TRUE(brush_after.is_object()) << brush_after;
  EXPECT_EQ(brush_before["size"], 20.0);
  EXPECT_EQ(brush_after["size"], 45.0) << brush_after;
  EXPECT_EQ(brush_after["hardness"], 0.0);
  EXPECT_TRUE(picked["widgets"].contains("qv-brushes-count"));
  EXPECT_FALSE(closed["widgets"].contains("qv-brush-settings-window")) << "the close button shuts the window";
  ASSERT_TRUE(closed["widgets"].contains("qv-options-brush-picker")) << closed["widgets"];
  ASSERT_TRUE(picker["widgets"].contains("qv-picker-tile:Soft Round")) << picker["widgets"];
  const json small = picker["widgets"]["qv-picker-tile:Soft Round"];
  EXPECT_NEAR(small[2].get<double>() - small[0].get<double>(), 44, 0.01);
  EXPECT_GT(small[1].get<double>(), closed["widgets"]["qv-options-brush-picker"][3].get<double>()) << "under its button";
}

// The tip page's dial in the real window: a drag from its right edge up to its top sets the angle to
// 90 and nothing else; a drag that starts on a roundness dot sets only the roundness. Each edit reaches
// the engine through the one brush path.
TEST(WindowBrushes, TheDialsDragsSetTheAngleAndTheRoundness) {
  test::TempDir dir;
  json opened, turned, flattened;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    (void)call(c, "ui.key", {{"key", "F5"}});
    opened = settled(c);
    if (!opened["widgets"].contains("qv-brush-angle-dial")) return false;
    const json d = opened["widgets"]["qv-brush-angle-dial"];
    const double cx = (d[0].get<double>() + d[2].get<double>()) / 2, cy = (d[1].get<double>() + d[3].get<double>()) / 2;
    const auto gesture = [&](double x0, double y0, double x1, double y1) {
      (void)call(c, "ui.move", {{"x", x0}, {"y", y0}});
      (void)call(c, "ui.press", {{"x", x0}, {"y", y0}});
      (void)call(c, "ui.move", {{"x", (x0 + x1) / 2}, {"y", (y0 + y1) / 2}});
      (void)call(c, "ui.move", {{"x", x1}, {"y", y1}});
      (void)call(c, "ui.release", {{"x", x1}, {"y", y1}});
      (void)settled(c);
      return call(c, "engine.execute", {{"command", "tools.setBrush"}, {"params", json::object()}})["result"];
    };
    turned = gesture(cx + 30, cy, cx, cy - 30);
    // At angle 90 the short axis is horizontal: a dot sits 34 points left of the centre; dragged to
    // 17 points from the centre it halves the roundness.
    flattened = gesture(cx - 34, cy, cx - 17, cy);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(opened["widgets"].contains("qv-brush-angle-dial")) << opened["widgets"];
  ASSERT_TRUE(turned.is_object()) << turned;
  EXPECT_EQ(turned["angle"], 90.0);
  EXPECT_EQ(turned["roundness"], 1.0);
  EXPECT_EQ(turned["size"], 20.0);
  ASSERT_TRUE(flattened.is_object()) << flattened;
  EXPECT_EQ(flattened["angle"], 90.0);
  EXPECT_NEAR(flattened["roundness"].get<double>(), 0.5, 0.02);
}

// The widgets once two inspections in a row agree on them: a window that has just opened or changed
// its page may still be moving under a loaded machine.
json stable_widgets(test::WindowSession& w) {
  json last = w.inspect()["widgets"];
  for (int i = 0; i < 30; ++i) {
    json next = w.inspect()["widgets"];
    if (next == last) return next;
    last = std::move(next);
  }
  return last;
}

// The options bar's toggle opens the window; a section is switched on and chosen in the list; its
// page's rows take clicks as a user makes them, and what they store is the engine's brush afterwards.
TEST(WindowBrushes, TheToggleOpensTheWindowAndPageRowsSetTheBrush) {
  test::TempDir dir;
  json tip, dynamics, listed, brush;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    const auto get_brush = [&] {
      return call(c, "engine.execute", {{"command", "tools.setBrush"}, {"params", json::object()}})["result"];
    };
    if (!w.click_widget("qv-brush-settings-toggle")) return false;
    (void)settled(c);
    tip = stable_widgets(w);
    // Hardness at a quarter of its track, then "Flip X".
    if (!tip.contains("qv-brush-row:Hardness") || !tip.contains("qv-brush-check:Flip X")) return false;
    const json h = tip["qv-brush-row:Hardness"];
    const double left = h[0].get<double>() + 7, right = h[2].get<double>() - 7;
    (void)call(c, "ui.click", {{"x", std::round(left + 0.25 * (right - left)) + 0.25},
                               {"y", (h[1].get<double>() + h[3].get<double>()) / 2}});
    (void)test::click_middle(c, tip["qv-brush-check:Flip X"]);
    (void)settled(c);
    // Shape Dynamics switched on, chosen, its size control set to Pen Pressure from the box's list.
    if (!w.click_widget("qv-brush-section-switch:1") || !w.click_widget("qv-brush-section:1")) return false;
    (void)settled(c);
    dynamics = stable_widgets(w);
    if (!dynamics.contains("qv-brush-size-ctl")) return false;
    (void)test::click_middle(c, dynamics["qv-brush-size-ctl"]);
    (void)settled(c);
    listed = stable_widgets(w);
    if (listed.contains("qv-choice.brush-size-ctl.2")) (void)test::click_middle(c, listed["qv-choice.brush-size-ctl.2"]);
    (void)settled(c);
    brush = get_brush();
    faults = w.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(tip.contains("qv-brush-settings-window")) << tip;
  ASSERT_TRUE(tip.contains("qv-brush-row:Hardness")) << tip;
  ASSERT_TRUE(dynamics.contains("qv-brush-size-ctl")) << dynamics;
  EXPECT_FALSE(tip.contains("qv-brush-size-ctl")) << "one page at a time";
  // Off to Rotation: six entries for the size.
  EXPECT_TRUE(listed.contains("qv-choice.brush-size-ctl.5")) << listed;
  EXPECT_FALSE(listed.contains("qv-choice.brush-size-ctl.6"));
  ASSERT_TRUE(brush.is_object()) << brush;
  EXPECT_NEAR(brush["hardness"].get<double>(), 0.25, 0.011);
  EXPECT_EQ(brush["flipX"], true);
  EXPECT_EQ(brush["shapeDynamics"]["enabled"], true);
  EXPECT_EQ(brush["shapeDynamics"]["size"]["control"], "penPressure");
  EXPECT_EQ(brush["size"], 20.0) << "nothing else changed";
}

}  // namespace
}  // namespace qv::app::window_brushes_test
