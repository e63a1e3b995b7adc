// The Custom Shape tool in the real window on SDL's offscreen driver, driven over the control port as a
// user would: the options bar's picker opens its grid, a cell makes that shape current, and a drag on
// the canvas adds a shape layer of that shape, one undo step, drawn inside the dragged box.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_custom_shape_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// A 200 by 120 page with one layer filled with opaque white, so that a black shape drawn on it
// stands out in the screenshot.
doc::Document white_document() {
  doc::Document d = doc::new_document("White", 200, 120, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 200, 120}, std::vector<float>{1, 1, 1, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

TEST(WindowCustomShape, PickAShapeInTheBarAndDragItOntoTheCanvas) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    // The page is saved to bytes and written under "files", because the window opens it by its
    // bare name from there; the screenshot is read back from the same folder.
    auto saved = io::save_document(white_document(), "white.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "white.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  // What the walk sees is kept out here and checked after the window has ended: an ASSERT returns
  // without a value, which the walk's lambda, returning bool, can't do.
  json opened, popup, closed, drawn, undone, shapes;
  std::string picked;
  std::optional<std::array<double, 2>> inside, outside;
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    opened = call(c, "app.open", {{"path", "white.qvdoc"}});
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    shapes = call(c, "engine.execute", {{"command", "shape.presets.list"}, {"params", json::object()}})["result"];
    // The pick below is the second shape of the first group, so a shorter list ends the walk here;
    // "picked" then stays empty and the check after the run prints the reply.
    if (!shapes.is_object() || shapes["groups"].empty() || shapes["groups"][0]["shapes"].size() < 2) return false;
    picked = shapes["groups"][0]["shapes"][1]["name"].get<std::string>();  // not the default "Heart"
    s.expect(call(c, "ui.set", {{"tool", "CustomShape"}})["ok"] == true, "tool");
    // The shape is expected to fill with the foreground colour, so black is set before the drag;
    // the pixel check in the middle of the box relies on it.
    s.expect(call(c, "engine.execute", {{"command", "tools.setColors"}, {"params", {{"foreground", {0, 0, 0, 1}}}}})["ok"] == true,
             "colours");
    if (!s.click_widget("qv-shape-picker")) return false;
    popup = s.inspect_until([&](const json& j) { return j["widgets"].contains("qv-shape-cell." + picked); });
    if (!s.click_widget("qv-shape-cell." + picked)) return false;
    closed = settled(c);

    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    // The box runs from (40, 20) to (160, 100) in document pixels, so its middle is (100, 60). The
    // point (20, 110) is left of the box and below it, yet still on the page.
    const auto from = points->at(40, 20), to = points->at(160, 100);
    inside = points->at(100, 60);
    outside = points->at(20, 110);
    (void)call(c, "ui.move", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.press", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.move", {{"x", (from[0] + to[0]) / 2}, {"y", (from[1] + to[1]) / 2}});
    (void)call(c, "ui.move", {{"x", to[0]}, {"y", to[1]}});
    (void)call(c, "ui.release", {{"x", to[0]}, {"y", to[1]}});
    // The inspection and the screenshot both come before the undo, while the shape is still there.
    drawn = settled(c);
    (void)s.screenshot("shape.png");
    s.expect(call(c, "engine.execute", {{"command", "edit.undo"}})["ok"] == true, "undo");
    undone = settled(c)["document"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(opened["ok"], true) << opened;
  ASSERT_FALSE(picked.empty()) << shapes;
  EXPECT_TRUE(popup["widgets"].contains("qv-shape-cell.Heart")) << "the grid lists the library";
  EXPECT_FALSE(closed["widgets"].contains("qv-shape-cell." + picked)) << "a pick closes the popup";
  const json& layers = drawn["document"]["layers"];
  ASSERT_TRUE(layers.is_array()) << drawn;
  // The layer from the file and the new one; the new one is looked for at the front of the list.
  ASSERT_EQ(layers.size(), 2u) << drawn["document"] << drawn["info"];
  EXPECT_EQ(layers.front()["name"], picked) << layers;
  EXPECT_EQ(undone["layers"].size(), 1u) << "one step undoes it";
  ASSERT_TRUE(inside && outside);
  // The probes are in window points, and the scale turns them into the screenshot's pixels.
  const auto in = test::screenshot_pixel(dir.path / "files" / "shape.png", (*inside)[0], (*inside)[1], scale);
  const auto out = test::screenshot_pixel(dir.path / "files" / "shape.png", (*outside)[0], (*outside)[1], scale);
  ASSERT_TRUE(in && out);
  // The darkest channel must reach 240 here and the brightest stay within 40 below, so each check
  // binds all three channels and a tint fails too.
  EXPECT_GE(std::min({(*out)[0], (*out)[1], (*out)[2]}), 240) << "outside the box the page stays white";
  EXPECT_LE(std::max({(*in)[0], (*in)[1], (*in)[2]}), 40) << "the shape's black fill in the middle of its box";
}

}  // namespace
}  // namespace qv::app::window_custom_shape_test
