// The Layer Style dialog in the window on SDL's offscreen driver, driven through the control port as a
// user would: choosing Color Overlay in the effect list turns it on and the canvas shows it at once, an
// add on Drop Shadow 1 of 3 makes a copy as instance 2, a delete selects the first, a count a client
// stores past the limit shows ten rows, the Opacity slider stores whole numbers, and OK is one step.
#include <gtest/gtest.h>

#include <fstream>
#include <cmath>
#include <map>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_layer_style_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// 1600 × 1000, one opaque white layer: a fitted view fills the canvas beside the dialog with it.
doc::Document white_document() {
  doc::Document d = doc::new_document("Styled", 1600, 1000, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 1600, 1000}, std::vector<float>{1, 1, 1, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

size_t rows_of(const json& widgets, const std::string& kind) {
  size_t n = 0;
  for (const auto& [id, r] : widgets.items())
    if (id == "qv-fx-row:" + kind || id.starts_with("qv-fx-row:" + kind + "#")) ++n;
  return n;
}

TEST(WindowLayerStyle, ListEditsPreviewAndOk) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(white_document(), "styled.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "styled.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  std::map<std::string, json> seen;
  std::array<double, 2> probe{};
  double scale = 1;
  bool could_undo = true;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "styled.qvdoc"}});
    const json opened = call(c, "ui.dialog.open", {{"kind", "layerStyle"}, {"effect", "dropShadow"}});
    if (!s.expect(opened["ok"] == true, "open: " + opened.dump())) return false;
    const uint64_t id = opened["result"]["dialog"].get<uint64_t>();
    const auto set = [&](const std::string& field, json value) {
      return s.expect(call(c, "ui.dialog.set", {{"dialog", id}, {"field", field}, {"value", std::move(value)}})["ok"] == true,
                      "set " + field);
    };
    const auto fields = [&] { return s.inspect()["dialogs"][0]["fields"]; };
    set("on:dropShadow", false);
    const json before = settled(c);
    could_undo = before["document"]["canUndo"] == true;
    scale = before["window"]["pixelsPerPoint"].get<double>();
    // A point of the canvas to the left of the dialog.
    const json& box = before["widgets"]["dialog." + std::to_string(id)];
    if (!s.expect(box.is_array(), "no dialog rectangle")) return false;
    probe = {box[0].get<double>() - 60, (box[1].get<double>() + box[3].get<double>()) / 2};
    (void)call(c, "ui.screenshot", {{"path", "before.png"}});

    // Choosing Color Overlay turns it on: the preview paints the layer red.
    s.click_widget("qv-fx-row:colorOverlay");
    seen["overlay"] = fields();
    (void)settled(c);
    (void)call(c, "ui.screenshot", {{"path", "overlay.png"}});

    // The page of the selected overlay: its Opacity slider at 49.6 %.
    const json slider = s.widget_rect("qv-fx-opacity");
    if (!slider.is_null()) {
      const double left = slider[0].get<double>() + 7, right = slider[2].get<double>() - 7;
      (void)call(c, "ui.click", {{"x", std::ceil(left + 0.496 * (right - left))},
                                 {"y", (slider[1].get<double>() + slider[3].get<double>()) / 2}});
    }
    seen["opacity"] = fields();

    set("n:dropShadow", 3u);
    set("p:dropShadow", {{"size", 1}});
    set("p:dropShadow#2", {{"size", 2}});
    set("p:dropShadow#3", {{"size", 3}});
    s.click_widget("qv-fx-add:dropShadow");
    seen["added"] = fields();
    s.click_widget("qv-fx-delete:dropShadow#2");
    seen["deleted"] = fields();

    set("n:dropShadow", 4000000000u);
    seen["huge"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-fx-row:dropShadow#10"); });
    set("n:dropShadow", 4e9);
    seen["float"] = s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-fx-row:dropShadow#2"); });
    set("n:dropShadow", 1u);

    s.click_widget("dialog." + std::to_string(id) + ".ok");
    seen["ok"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    (void)settled(c);
    (void)call(c, "ui.screenshot", {{"path", "ok.png"}});
    (void)call(c, "engine.execute", {{"command", "edit.undo"}});
    seen["undone"] = settled(c);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  EXPECT_EQ(seen["overlay"]["on:colorOverlay"], true);
  EXPECT_EQ(seen["overlay"]["selected"], "colorOverlay");
  const auto pixel = [&](const char* name) {
    return test::screenshot_pixel(dir.path / "files" / name, probe[0], probe[1], scale);
  };
  const auto white = pixel("before.png"), red = pixel("overlay.png");
  ASSERT_TRUE(white && red);
  EXPECT_GT((*white)[1], 200) << "white before";
  EXPECT_GT((*red)[0], 200) << "the overlay's red in the preview";
  EXPECT_LT((*red)[1], 60) << "the overlay's red in the preview";

  const json& opacity = seen["opacity"]["p:colorOverlay"]["opacity"];
  EXPECT_TRUE(opacity.is_number_integer()) << opacity;
  EXPECT_EQ(opacity, 50);

  const json& added = seen["added"];
  EXPECT_EQ(added["n:dropShadow"], 4u);
  EXPECT_EQ(added["selected"], "dropShadow#2");
  EXPECT_EQ(added["p:dropShadow#2"], (json{{"size", 1}}));
  EXPECT_EQ(added["on:dropShadow#2"], true);
  EXPECT_EQ(added["p:dropShadow#4"], (json{{"size", 3}}));
  const json& deleted = seen["deleted"];
  EXPECT_EQ(deleted["n:dropShadow"], 3u);
  EXPECT_EQ(deleted["selected"], "dropShadow");
  EXPECT_EQ(deleted["p:dropShadow#2"], (json{{"size", 2}}));

  EXPECT_EQ(rows_of(seen["huge"]["widgets"], "dropShadow"), 10u);
  EXPECT_FALSE(seen["huge"]["widgets"].contains("qv-fx-add:dropShadow"));
  EXPECT_EQ(rows_of(seen["float"]["widgets"], "dropShadow"), 1u);

  const json& done = seen["ok"];
  EXPECT_TRUE(done["dialogs"].empty()) << done["dialogs"];
  EXPECT_EQ(done["statusError"], false) << done["status"];
  const auto applied = pixel("ok.png");
  ASSERT_TRUE(applied);
  // OK keeps the overlay at the 50 % its page was set to: red over white at half strength.
  EXPECT_GT((*applied)[0], 200);
  EXPECT_NEAR((*applied)[1], 128, 20);
  // One step: nothing to undo before OK, and one undo leaves nothing more.
  EXPECT_FALSE(could_undo);
  EXPECT_EQ(done["document"]["canUndo"], true);
  EXPECT_EQ(seen["undone"]["document"]["canUndo"], false) << "OK is one undo step";
  EXPECT_EQ(seen["undone"]["document"]["canRedo"], true);
}

}  // namespace
}  // namespace qv::app::window_layer_style_test
