// The canvas's own gestures in the real window on SDL's offscreen driver, driven over the control port:
// a Ctrl+Alt drag of 10 pixels to the right resizes a 20-pixel brush to 40; hiding the red channel turns
// a red document black on the canvas; a Gradient drag adds "Gradient Fill" as one undoable step and its
// handles show in the screenshot; zoomed in, the scrollbars show along the canvas's edges.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_canvas_gestures_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

doc::Document red_document() {
  doc::Document d = doc::new_document("Red", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 200, 100}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

json events(std::initializer_list<std::array<double, 3>> list) {
  json out = json::array();
  for (const auto& e : list)
    out.push_back({{"kind", e[0] == 0 ? "down" : e[0] == 2 ? "up" : "move"}, {"x", e[1]}, {"y", e[2]}});
  return out;
}

TEST(WindowCanvasGestures, BrushResizeChannelViewGradientHandlesAndScrollbars) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(red_document(), "red.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "red.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()),
               static_cast<std::streamsize>(saved->bytes.size()));
  }
  json opened, brush, gradient_doc, undone, bars;
  std::optional<std::array<double, 2>> centre, ring;
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    opened = call(c, "app.open", {{"path", "red.qvdoc"}});
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    const auto at = [&](double x, double y) { return points->at(x, y); };
    centre = at(100.5, 50.5);
    const auto shot = [&](const char* name) { return s.screenshot(name); };

    // Ctrl+Alt drag with the Brush: 10 document pixels to the right from a 20-pixel brush.
    s.expect(call(c, "engine.execute",
                  {{"command", "tools.setBrush"}, {"params", {{"brush", {{"size", 20}}}}}})["ok"] == true,
             "size 20");
    s.expect(call(c, "ui.pointer",
                  {{"tool", "Brush"},
                   {"modifiers", {{"ctrl", true}, {"alt", true}}},
                   {"events", events({{0, 50, 50}, {1, 55, 50}, {1, 60, 50}, {2, 60, 50}})}})["ok"] == true,
             "ui.pointer");
    brush = call(c, "engine.execute", {{"command", "tools.setBrush"}, {"params", json::object()}})["result"];

    // Red hidden: the red document shows black.
    if (!s.click_widget("qv-dock-tab.layers.1")) return false;
    s.click_widget("qv-channels-eye.1");
    (void)shot("red_hidden.png");
    s.click_widget("qv-channels-eye.1");

    // A Gradient drag in the Gradient mode: one new layer, one undo step, its handles drawn.
    s.expect(call(c, "ui.pointer",
                  {{"tool", "Gradient"},
                   {"events", events({{0, 20, 50}, {1, 100, 50}, {2, 180, 50}})}})["ok"] == true,
             "gradient drag");
    gradient_doc = settled(c)["document"];
    ring = at(20, 42);  // 8 points above the from point at zoom 1, on its ring
    (void)shot("handles.png");
    s.expect(call(c, "engine.execute", {{"command", "edit.undo"}})["ok"] == true, "undo");
    undone = settled(c)["document"];

    // Zoomed in, the document overflows the canvas: both bars; a click on the horizontal track right of
    // its thumb pages the view to the right.
    s.expect(call(c, "ui.set", {{"zoom", 16}})["ok"] == true, "zoom");
    const json track = s.widget_rect("qv-canvas-scrollbar.horizontal");
    const json thumb = s.widget_rect("qv-canvas-scrollbar-thumb.horizontal");
    bars = {{"vertical", !s.widget_rect("qv-canvas-scrollbar.vertical").is_null()},
            {"track", track},
            {"thumb", thumb}};
    if (track.is_array() && thumb.is_array()) {
      const double before_x = s.inspect()["views"][0]["center"][0].get<double>();
      (void)call(c, "ui.click",
                 {{"x", (thumb[2].get<double>() + track[2].get<double>()) / 2},
                  {"y", (track[1].get<double>() + track[3].get<double>()) / 2}});
      const json after = settled(c);
      bars["moved"] = after["views"][0]["center"][0].get<double>() - before_x;
      bars["layers"] = after["document"]["layers"].size();
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(opened["ok"], true) << opened;
  EXPECT_EQ(brush["size"], 40) << brush;
  ASSERT_TRUE(centre && ring);
  const auto pixel =
      test::screenshot_pixel(dir.path / "files" / "red_hidden.png", (*centre)[0], (*centre)[1], scale);
  ASSERT_TRUE(pixel);
  EXPECT_LE((*pixel)[0], 16) << "red hidden: the red area is black";
  EXPECT_LE((*pixel)[1], 16);
  ASSERT_TRUE(gradient_doc["layers"].is_array()) << gradient_doc;
  ASSERT_EQ(gradient_doc["layers"].size(), 2u) << gradient_doc;
  EXPECT_EQ(gradient_doc["layers"].front()["name"], "Gradient Fill") << gradient_doc;
  EXPECT_EQ(undone["layers"].size(), 1u) << "one step undoes it";
  const auto handle =
      test::screenshot_pixel(dir.path / "files" / "handles.png", (*ring)[0], (*ring)[1], scale);
  ASSERT_TRUE(handle);
  EXPECT_GE(std::min({(*handle)[0], (*handle)[1], (*handle)[2]}), 150) << "the from point's white ring";
  EXPECT_EQ(bars["vertical"], true) << bars;
  ASSERT_TRUE(bars.contains("moved")) << bars;
  EXPECT_GT(bars["moved"].get<double>(), 0) << "a track click pages right: " << bars;
  EXPECT_EQ(bars["layers"], 1u) << "the click on the bar reached no tool";
}

}  // namespace
}  // namespace qv::app::window_canvas_gestures_test

namespace qv::app::window_canvas_gestures_test {
namespace {

// A rectangle marquee dragged from the bottom right to the top left and still held: its outline runs
// along the rectangle's edges on the red document, one line of pixels thick, with red just inside and
// just outside; let go, it is the document's selection.
TEST(WindowCanvasGestures, AHeldRectangleMarqueeDrawsItsOutlineOnTheEdges) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(red_document(), "red.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "red.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()),
               static_cast<std::streamsize>(saved->bytes.size()));
  }
  json opened, selected;
  std::optional<test::WindowSession::CanvasPoints> points;
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    opened = call(c, "app.open", {{"path", "red.qvdoc"}});
    s.expect(call(c, "ui.set", {{"zoom", 2}})["ok"] == true, "zoom 2");
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    points = s.canvas_points();
    if (!points) return false;
    s.expect(call(c, "ui.pointer",
                  {{"tool", "RectMarquee"},
                   {"events", events({{0, 120, 70}, {1, 70, 45}, {1, 20, 20}})}})["ok"] == true,
             "marquee press and drag");
    (void)settled(c);
    (void)call(c, "ui.screenshot", {{"path", "held.png"}});
    (void)settled(c);
    s.expect(
        call(c, "ui.pointer", {{"tool", "RectMarquee"}, {"events", events({{2, 20, 20}})}})["ok"] == true,
        "release");
    (void)settled(c);
    selected = call(c, "engine.execute", {{"command", "document.inspect"}})["result"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(opened["ok"], true) << opened;
  ASSERT_TRUE(points);
  const fs::path shot = dir.path / "files" / "held.png";
  const auto red = [](const std::optional<std::array<uint8_t, 3>>& p) {
    return p && (*p)[0] > 180 && (*p)[1] < 70 && (*p)[2] < 70;
  };
  // The outline is drawn through whole points plus a half: one row (column) at the edge's rounded
  // place, within a point of where the view maps it.
  const auto [left, top] = points->at(20, 20);
  const auto [right, bottom] = points->at(120, 70);
  int top_marked = 0, left_marked = 0, samples = 0;
  for (double t = 0.1; t < 0.95; t += 0.1, ++samples) {
    const double x = left + (right - left) * t, y = top + (bottom - top) * t;
    bool on_top = false, on_left = false;
    for (const double d : {-1.0, 0.0, 1.0}) {
      on_top = on_top || !red(test::screenshot_pixel(shot, x, std::round(top) + d + 0.5, scale));
      on_left = on_left || !red(test::screenshot_pixel(shot, std::round(left) + d + 0.5, y, scale));
    }
    top_marked += on_top;
    left_marked += on_left;
    EXPECT_TRUE(red(test::screenshot_pixel(shot, x, top - 4, scale))) << "red above the top edge at " << x;
    EXPECT_TRUE(red(test::screenshot_pixel(shot, x, top + 4, scale))) << "red below the top edge at " << x;
    EXPECT_TRUE(red(test::screenshot_pixel(shot, left + 4, y, scale)))
        << "red right of the left edge at " << y;
  }
  EXPECT_EQ(top_marked, samples) << "the top edge is outlined along its length";
  EXPECT_EQ(left_marked, samples) << "the left edge is outlined along its length";
  ASSERT_TRUE(selected.is_object()) << selected;
  EXPECT_EQ(selected["selectionBounds"], json::array({20, 20, 100, 50})) << selected;
}

}  // namespace
}  // namespace qv::app::window_canvas_gestures_test

namespace qv::app::window_canvas_gestures_test {
namespace {

// Alt+Down with the Move tool copies the layer and moves the copy a pixel down, as one step that one
// undo takes back whole.
TEST(WindowCanvasGestures, AltDownWithMoveDuplicatesAndNudgesAsOneStep) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(red_document(), "red.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "red.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()),
               static_cast<std::streamsize>(saved->bytes.size()));
  }
  json moved, undone;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(call(c, "app.open", {{"path", "red.qvdoc"}})["ok"] == true, "open")) return false;
    s.expect(call(c, "ui.set", {{"tool", "Move"}})["ok"] == true, "Move tool");
    (void)s.canvas_points();  // the pointer over the canvas, which has the keys
    s.expect(call(c, "ui.key", {{"key", "Down"}, {"alt", true}})["ok"] == true, "Alt+Down");
    moved = s.inspect_until([](const json& j) {
      return j.contains("document") && j["document"]["layers"].size() == 2;
    })["document"];
    s.expect(call(c, "engine.execute", {{"command", "edit.undo"}})["ok"] == true, "undo");
    undone = settled(c)["document"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(moved.is_object()) << moved;
  ASSERT_EQ(moved["layers"].size(), 2u) << moved;
  EXPECT_EQ(moved["history"], json::array({"Open", "Duplicate + Move"})) << moved["history"];
  // The copy, on top, one pixel lower than the original.
  EXPECT_EQ(moved["layers"][0]["bounds"], json::array({0, 1, 200, 100})) << moved["layers"];
  EXPECT_EQ(moved["layers"][1]["bounds"], json::array({0, 0, 200, 100})) << moved["layers"];
  EXPECT_EQ(undone["layers"].size(), 1u) << "one undo takes back the copy and its move";
  EXPECT_EQ(undone["history"], json::array({"Open"})) << undone["history"];
}

}  // namespace
}  // namespace qv::app::window_canvas_gestures_test
