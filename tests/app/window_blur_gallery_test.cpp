// The Blur Gallery in the real window on SDL's offscreen driver: Filter › Blur Gallery › Iris Blur
// opens its dialog with one pin at the document's centre, drawn on the canvas; dragging the pin and its
// radiusX handle changes the fields the dialog shows, a click adds a pin and Delete removes it; OK is one
// step whose pixels equal the headless command run with those fields; a second session dragged and left with
// Escape changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_blur_gallery_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

json command_params(const json& fields) {
  json out = json::object();
  for (const auto& [k, v] : fields.items())
    if (!k.starts_with("__")) out[k] = v;
  return out;
}

TEST(WindowBlurGallery, IrisPinDraggedThenOkEqualsTheHeadlessCommandAndEscapeChangesNothing) {
  test::TempDir dir;
  test::write_document(dir.path / "files" / "edge.qvdoc", test::edge_picture(2000, 300, 80));
  std::map<std::string, json> seen;
  std::array<double, 2> centre_on_screen{};
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "edge.qvdoc"}});
    (void)settled(c);
    // The view puts the document's centre, where the pin starts, well left of the dialog at the
    // window's right edge.
    (void)call(c, "ui.set", {{"zoom", 1}, {"center", {1320, 150}}});
    (void)settled(c);
    (void)call(c, "ui.set", {{"tool", "Brush"}});  // a press the pins did not take would paint
    const auto points = s.canvas_points();
    if (!points) return false;
    const auto drag = [&](std::array<double, 2> a, std::array<double, 2> b) {
      (void)call(c, "ui.move", {{"x", a[0]}, {"y", a[1]}});
      (void)call(c, "ui.press", {{"x", a[0]}, {"y", a[1]}});
      (void)call(c, "ui.move", {{"x", (a[0] + b[0]) / 2}, {"y", (a[1] + b[1]) / 2}});
      (void)call(c, "ui.move", {{"x", b[0]}, {"y", b[1]}});
      (void)call(c, "ui.release", {{"x", b[0]}, {"y", b[1]}});
    };

    seen["menu"] = call(c, "ui.menu.invoke", {{"command", "filter.blurGallery.irisBlur"}});
    const json dialog = s.open_dialog();
    if (dialog.is_null()) return false;
    const std::string box_id = "dialog." + dialog["id"].dump();
    seen["opened"] = s.inspect_until(
        [&](const json& j) { return !j["dialogs"].empty() && j["dialogs"][0]["fields"].contains("pins"); });
    scale = seen["opened"]["window"]["pixelsPerPoint"].get<double>();
    seen["box"] = s.widget_rect(box_id);
    const size_t steps = seen["opened"]["document"]["history"].size();
    centre_on_screen = points->at(1000, 150);
    (void)s.screenshot("pins.png");

    // The pin from the centre to (970, 140), then its radiusX handle (0.35 × 300 px right of it) out
    // to 150 px.
    drag(points->at(1000, 150), points->at(970, 140));
    seen["moved"] = settled(c)["dialogs"][0]["fields"];
    drag(points->at(970 + 105, 140), points->at(970 + 150, 140));
    // A click on empty canvas adds a second pin there; Delete with the pointer over the canvas
    // removes it again and selects the first.
    const auto empty = points->at(1150, 60);
    (void)call(c, "ui.click", {{"x", empty[0]}, {"y", empty[1]}});
    seen["added"] = settled(c)["dialogs"][0]["fields"];
    (void)call(c, "ui.move", {{"x", empty[0]}, {"y", empty[1]}});
    (void)call(c, "ui.key", {{"key", "Delete"}});
    const json after = s.inspect_until(
        [](const json& j) { return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["pins"].size() == 1; });
    seen["shaped"] = after["dialogs"][0]["fields"];
    seen["whileOpen"] = after["document"];

    s.click_widget(box_id + ".ok");
    const json applied = s.inspect_until(
        [](const json& j) { return j["dialogs"].empty() && j["document"]["canUndo"] == true; });
    seen["applied"] = {{"steps", applied["document"]["history"].size()},
                       {"before", steps},
                       {"statusError", applied["statusError"]},
                       {"status", applied["status"]}};
    s.expect(call(c, "app.save", {{"path", "window.qvdoc"}})["ok"] == true, "save the window's result");
    s.expect(call(c, "engine.execute", {{"command", "edit.undo"}})["ok"] == true, "undo");
    seen["headless"] =
        call(c, "engine.execute",
             {{"command", "filter.blurGallery.irisBlur"}, {"params", command_params(seen["shaped"])}});
    s.expect(call(c, "app.save", {{"path", "headless.qvdoc"}})["ok"] == true, "save the headless result");
    s.expect(call(c, "engine.execute", {{"command", "edit.undo"}})["ok"] == true, "undo");

    // A second session: the pin dragged, then Escape.
    const json before_escape = settled(c)["document"]["revision"];
    (void)call(c, "ui.menu.invoke", {{"command", "filter.blurGallery.irisBlur"}});
    if (s.open_dialog().is_null()) return false;
    drag(points->at(1000, 150), points->at(900, 60));
    seen["draggedAgain"] = settled(c)["dialogs"][0]["fields"];
    (void)call(c, "ui.key", {{"key", "Escape"}});
    const json escaped = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    seen["escaped"] = {{"dialogs", escaped["dialogs"].size()},
                       {"revision", escaped["document"]["revision"]},
                       {"before", before_escape}};
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  const json& opened = seen["opened"]["dialogs"][0]["fields"];
  ASSERT_EQ(opened["pins"].size(), 1u) << "Iris Blur opens with one pin: " << opened;
  EXPECT_EQ(opened["pins"][0]["x"], 0.5);
  EXPECT_EQ(opened["pins"][0]["y"], 0.5);
  ASSERT_TRUE(seen["box"].is_array());
  EXPECT_LT(centre_on_screen[0] + 160, seen["box"][0].get<double>())
      << "the pin and its handles lie left of the dialog";
  {
    // The centre handle's white ring, 9 points round the pin.
    const auto ring = test::screenshot_pixel(dir.path / "files" / "pins.png", centre_on_screen[0],
                                             centre_on_screen[1] - 9, scale);
    ASSERT_TRUE(ring);
    EXPECT_GE((*ring)[0], 200) << "the pin is drawn on the canvas";
  }
  EXPECT_NEAR(seen["moved"]["centerX"].get<double>(), 970.0 / 2000, 0.004) << seen["moved"];
  EXPECT_NEAR(seen["moved"]["centerY"].get<double>(), 140.0 / 300, 0.004);
  EXPECT_NEAR(seen["moved"]["pins"][0]["x"].get<double>(), 970.0 / 2000, 0.004) << "the stored pin follows";
  EXPECT_NEAR(seen["shaped"]["radiusX"].get<double>(), 0.5, 0.006) << seen["shaped"];
  EXPECT_NEAR(seen["shaped"]["pins"][0]["radiusX"].get<double>(), 0.5, 0.006);
  ASSERT_EQ(seen["added"]["pins"].size(), 2u) << seen["added"];
  EXPECT_NEAR(seen["added"]["pins"][1]["x"].get<double>(), 1150.0 / 2000, 0.004);
  EXPECT_EQ(seen["added"]["__pin"], 1);
  EXPECT_EQ(seen["shaped"]["pins"].size(), 1u) << "Delete removes the added pin: " << seen["shaped"];
  EXPECT_EQ(seen["shaped"]["__pin"], 0);
  EXPECT_EQ(seen["whileOpen"]["canUndo"], false) << "the handles change no document";

  EXPECT_EQ(seen["applied"]["steps"].get<size_t>(), seen["applied"]["before"].get<size_t>() + 1)
      << seen["applied"];
  EXPECT_EQ(seen["applied"]["statusError"], false) << seen["applied"]["status"];
  EXPECT_EQ(seen["headless"]["ok"], true) << seen["headless"];
  const auto window = test::open_saved_document(dir.path / "files" / "window.qvdoc");
  const auto headless = test::open_saved_document(dir.path / "files" / "headless.qvdoc");
  const auto original = test::edge_picture(2000, 300, 80);
  ASSERT_TRUE(window && headless);
  ASSERT_EQ(window->layers.size(), 1u);
  ASSERT_EQ(headless->layers.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<raster::Surface>(window->layers[0].content));
  ASSERT_TRUE(std::holds_alternative<raster::Surface>(headless->layers[0].content));
  size_t differ = 0, blurred = 0;
  for (int32_t y = 0; y < 300; y += 3)
    for (int32_t x = 0; x < 2000; x += 3) {
      float a[4] = {}, b[4] = {}, o[4] = {};
      raster::sample_pixel(std::get<raster::Surface>(window->layers[0].content), x, y, a);
      raster::sample_pixel(std::get<raster::Surface>(headless->layers[0].content), x, y, b);
      raster::sample_pixel(std::get<raster::Surface>(original.layers[0].content), x, y, o);
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3]) ++differ;
      if (std::abs(a[0] - o[0]) > 0.05f) ++blurred;
    }
  EXPECT_EQ(differ, 0u) << "OK applies what the headless command makes of the fields shown";
  EXPECT_GT(blurred, 20u) << "and the blur shows at the edge outside the ellipse";

  EXPECT_NE(seen["draggedAgain"]["centerX"], 0.5) << seen["draggedAgain"];
  EXPECT_EQ(seen["escaped"]["dialogs"], 0u);
  EXPECT_EQ(seen["escaped"]["revision"], seen["escaped"]["before"])
      << "Escape changes nothing: " << seen["escaped"];
}

}  // namespace
}  // namespace qv::app::window_blur_gallery_test
