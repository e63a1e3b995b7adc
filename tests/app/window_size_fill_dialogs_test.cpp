// Image Size, Canvas Size and Fill in the window on SDL's offscreen driver: their shortcuts open the
// dialogs instead of running with defaults; a width typed with the link on brings the height along and
// OK resizes, an untouched OK adds no step; a canvas grown from the top-left corner keeps the image at
// the origin; a colour fill puts the chosen colour in the pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"

namespace qv::app::window_size_fill_dialogs_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

// Red in the top-left 80 × 60 corner, white elsewhere.
doc::Document corner_document() {
  doc::Document d = doc::new_document("Corner", 800, 600, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 800, 600}, std::vector<float>{1, 1, 1, 1});
  (void)raster::fill_region(px, {0, 0, 80, 60}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

json pixel(test::ControlClient& c, int x, int y) { return execute(c, "document.pixel", {{"x", x}, {"y", y}})["result"]; }

TEST(WindowSizeFillDialogs, ShortcutsOpenTheDialogsAndOkDoesWhatTheyShow) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(corner_document(), "corner.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "corner.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "corner.qvdoc"}});
    (void)test::settled(c);

    // Canvas Size from its shortcut: 100 more each way from the top-left corner.
    (void)call(c, "ui.key", {{"key", "c"}, {"modifiers", {{"ctrl", true}, {"alt", true}}}});
    seen["canvasDialog"] = s.open_dialog();
    if (seen["canvasDialog"].is_null()) return false;
    const json canvas = seen["canvasDialog"]["id"];
    (void)call(c, "ui.dialog.set", {{"dialog", canvas}, {"field", "relative"}, {"value", true}});
    (void)call(c, "ui.dialog.set", {{"dialog", canvas}, {"field", "width"}, {"value", 100}});
    (void)call(c, "ui.dialog.set", {{"dialog", canvas}, {"field", "height"}, {"value", 100}});
    s.click_widget("qv-anchor.0");
    seen["anchored"] = s.inspect();
    s.click_widget("dialog." + canvas.dump() + ".ok");
    seen["canvas"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    seen["origin"] = pixel(c, 5, 5);
    seen["added"] = pixel(c, 850, 650);
    (void)execute(c, "edit.undo");

    // Image Size: an untouched OK changes nothing.
    (void)call(c, "ui.key", {{"key", "i"}, {"modifiers", {{"ctrl", true}, {"alt", true}}}});
    seen["sizeDialog"] = s.open_dialog();
    if (seen["sizeDialog"].is_null()) return false;
    seen["beforeOk"] = s.inspect();
    s.click_widget("dialog." + seen["sizeDialog"]["id"].dump() + ".ok");
    seen["untouched"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });

    // Width 400 typed with the link on: the height follows, and the Return that ends the typing is OK,
    // which resizes.
    (void)call(c, "ui.key", {{"key", "i"}, {"modifiers", {{"ctrl", true}, {"alt", true}}}});
    const json size = s.open_dialog();
    if (size.is_null()) return false;
    if (s.click_widget("qv-size-width", 2)) {
      (void)call(c, "ui.type", {{"text", "400"}});
      seen["typed"] = s.inspect_until([](const json& j) {
        return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["width"] == 400;
      });
      (void)call(c, "ui.key", {{"key", "Enter"}});
    }
    // The resize runs as a job, as filters do: the document changes when it ends.
    seen["resized"] = s.inspect_until(
        [](const json& j) { return j["dialogs"].empty() && j["document"]["width"] == 400; });

    // Fill from Shift+F5 with a colour.
    (void)call(c, "ui.key", {{"key", "F5"}, {"modifiers", {{"shift", true}}}});
    seen["fillDialog"] = s.open_dialog();
    if (seen["fillDialog"].is_null()) return false;
    const json fill = seen["fillDialog"]["id"];
    (void)call(c, "ui.dialog.set", {{"dialog", fill}, {"field", "contents"}, {"value", "color"}});
    (void)call(c, "ui.dialog.set", {{"dialog", fill}, {"field", "color"}, {"value", "#1e90ff"}});
    seen["fillRows"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-fill-color"); });
    s.click_widget("dialog." + fill.dump() + ".ok");
    seen["filled"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    seen["fillPixel"] = pixel(c, 100, 100);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  EXPECT_EQ(seen["canvasDialog"]["fields"]["__command"], "image.canvasSize");
  EXPECT_EQ(seen["anchored"]["dialogs"][0]["fields"]["anchor"], "topLeft");
  EXPECT_EQ(seen["canvas"]["document"]["width"], 900);
  EXPECT_EQ(seen["canvas"]["document"]["height"], 700);
  ASSERT_TRUE(seen["origin"].is_array()) << seen["origin"];
  EXPECT_NEAR(seen["origin"][0].get<double>(), 1.0, 0.01) << "the red corner stays at the origin";
  EXPECT_NEAR(seen["origin"][1].get<double>(), 0.0, 0.01);
  ASSERT_TRUE(seen["added"].is_array()) << seen["added"];
  // The layer is no background: the area the canvas gained beyond the image is empty.
  EXPECT_NEAR(seen["added"][3].get<double>(), 0.0, 0.01) << "the image did not move into the added area";

  EXPECT_EQ(seen["sizeDialog"]["fields"]["__command"], "image.imageSize");
  EXPECT_EQ(seen["untouched"]["document"]["width"], 800);
  EXPECT_EQ(seen["untouched"]["document"]["revision"], seen["beforeOk"]["document"]["revision"])
      << "an untouched OK adds no step";

  ASSERT_FALSE(seen["typed"]["dialogs"].empty());
  EXPECT_EQ(seen["typed"]["dialogs"][0]["fields"]["width"], 400);
  EXPECT_EQ(seen["typed"]["dialogs"][0]["fields"]["height"], 300) << "linked";
  EXPECT_EQ(seen["resized"]["document"]["width"], 400);
  EXPECT_EQ(seen["resized"]["document"]["height"], 300);
  EXPECT_EQ(seen["resized"]["statusError"], false) << seen["resized"]["status"];

  EXPECT_EQ(seen["fillDialog"]["fields"]["__fill"], true);
  EXPECT_EQ(seen["filled"]["statusError"], false) << seen["filled"]["status"];
  ASSERT_TRUE(seen["fillPixel"].is_array()) << seen["fillPixel"];
  EXPECT_NEAR(seen["fillPixel"][0].get<double>(), 30 / 255.0, 0.01);
  EXPECT_NEAR(seen["fillPixel"][1].get<double>(), 144 / 255.0, 0.01);
  EXPECT_NEAR(seen["fillPixel"][2].get<double>(), 1.0, 0.01);
}

}  // namespace
}  // namespace qv::app::window_size_fill_dialogs_test
