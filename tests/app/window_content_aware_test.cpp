// Content-Aware Fill and Content-Aware Scale in the window on SDL's offscreen driver: without a
// selection the Fill row is unavailable and invoking it says why; with one, its dialog's OK starts the
// background job and the red blot under the selection leaves the canvas (in the pixels and in the
// screenshot); Scale's dialog opens with the layer's size and OK narrows the layer to the width typed.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_content_aware_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

// A grey ramp from left to right with a red 12 x 12 blot at (50, 40).
doc::Document blotted_ramp() {
  doc::Document d = doc::new_document("Blot", 128, 96, raster::ColorMode::Rgb, raster::SampleType::U8);
  std::vector<float> px(size_t{128} * 96 * 4);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) {
      float* p = px.data() + (size_t(y) * 128 + size_t(x)) * 4;
      const bool blot = x >= 50 && x < 62 && y >= 40 && y < 52;
      p[0] = blot ? 1.0f : float(x) / 127.0f;
      p[1] = p[2] = blot ? 0.0f : float(x) / 127.0f;
      p[3] = 1.0f;
    }
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  EXPECT_TRUE(raster::write_region(s, {0, 0, 128, 96}, px));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

json pixel(test::ControlClient& c, int x, int y) { return execute(c, "document.pixel", {{"x", x}, {"y", y}})["result"]; }

// The snapshot once the document has passed `revision` and no job runs any more (a few seconds at most).
// Two frames in a row must agree, since a job that OK starts may show in the list a frame late.
json after_job(test::WindowSession& s, const json& revision) {
  json j = s.inspect();
  int quiet = 0;
  for (int frames = 0; frames < 600; ++frames) {
    const bool running = j["jobs"].contains("running") && !j["jobs"]["running"].empty();
    quiet = !running && j["dialogs"].empty() && j["document"]["revision"] != revision ? quiet + 1 : 0;
    if (quiet == 2) return j;
    j = s.inspect();
  }
  s.expect(false, "the job did not land: " + j["jobs"].dump());
  return j;
}

// Screen pixels that are plainly red.
size_t red_pixels(const codecs::DecodedImage& im) {
  size_t n = 0;
  const uint32_t px = im.pixel_bytes();
  for (uint32_t y = 0; y < im.height; ++y)
    for (uint32_t x = 0; x < im.width; ++x) {
      const uint8_t* p = im.pixels.data() + y * im.row_bytes() + size_t{x} * px;
      n += p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
  return n;
}

TEST(WindowContentAware, FillTakesTheBlotAwayAndScaleNarrowsTheLayer) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(blotted_ramp(), "blot.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "blot.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "blot.qvdoc"}});
    (void)test::settled(c);
    seen["menus"] = call(c, "ui.menu.list")["result"];
    seen["refused"] = call(c, "ui.menu.invoke", {{"command", "edit.contentAwareFill"}});

    seen["select"] = execute(c, "select.rect", {{"x", 46}, {"y", 36}, {"width", 20}, {"height", 20}});
    seen["before"] = s.screenshot("before.png");
    seen["invoke"] = call(c, "ui.menu.invoke", {{"command", "edit.contentAwareFill"}});
    seen["fillDialog"] = s.open_dialog();
    if (seen["fillDialog"].is_null()) return false;
    s.click_widget("dialog." + seen["fillDialog"]["id"].dump() + ".ok");
    seen["filled"] = after_job(s, seen["before"]["document"]["revision"]);
    seen["blot"] = pixel(c, 56, 46);
    seen["outside"] = pixel(c, 20, 10);
    (void)execute(c, "select.deselect");
    seen["after"] = s.screenshot("after.png");

    seen["scaleInvoke"] = call(c, "ui.menu.invoke", {{"command", "edit.contentAwareScale"}});
    seen["scaleDialog"] = s.open_dialog();
    if (seen["scaleDialog"].is_null()) return false;
    const json scale = seen["scaleDialog"]["id"];
    (void)call(c, "ui.dialog.set", {{"dialog", scale}, {"field", "width"}, {"value", 64}});
    const json before_scale = s.inspect();
    s.click_widget("dialog." + scale.dump() + ".ok");
    seen["scaled"] = after_job(s, before_scale["document"]["revision"]);
    seen["kept"] = pixel(c, 10, 50);
    seen["cleared"] = pixel(c, 100, 50);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  // Without a selection the row is unavailable, and invoking it says why.
  json fill_row;
  for (const json& row : seen["menus"])
    if (row["id"] == "edit.contentAwareFill") fill_row = row;
  ASSERT_TRUE(fill_row.is_object());
  EXPECT_EQ(fill_row["enabled"], false);
  EXPECT_EQ(seen["refused"]["ok"], false) << seen["refused"];
  EXPECT_NE(seen["refused"].value("error", "").find("selection"), std::string::npos) << seen["refused"];

  ASSERT_EQ(seen["select"]["ok"], true) << seen["select"];
  EXPECT_EQ(seen["fillDialog"]["fields"]["__command"], "edit.contentAwareFill");
  EXPECT_EQ(seen["filled"]["statusError"], false) << seen["filled"]["status"];
  ASSERT_TRUE(seen["blot"].is_array()) << seen["blot"];
  EXPECT_LT(seen["blot"][0].get<double>() - seen["blot"][1].get<double>(), 0.2) << "red is left under the selection";
  ASSERT_TRUE(seen["outside"].is_array()) << seen["outside"];
  EXPECT_NEAR(seen["outside"][0].get<double>(), 20.0 / 127.0, 0.01) << "a pixel outside the selection moved";
  // The canvas drew the blot before and draws none of it afterwards.
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage after = test::read_screenshot(dir, "after.png");
  const size_t red_before = red_pixels(before), red_after = red_pixels(after);
  EXPECT_GE(red_before, red_after + 100) << red_before << " red screen pixels before, " << red_after << " after";

  EXPECT_EQ(seen["scaleDialog"]["fields"]["__command"], "edit.contentAwareScale");
  EXPECT_EQ(seen["scaleDialog"]["fields"]["width"], 128);
  EXPECT_EQ(seen["scaleDialog"]["fields"]["height"], 96);
  EXPECT_EQ(seen["scaled"]["statusError"], false) << seen["scaled"]["status"];
  ASSERT_TRUE(seen["kept"].is_array()) << seen["kept"];
  EXPECT_NEAR(seen["kept"][3].get<double>(), 1.0, 0.01);
  ASSERT_TRUE(seen["cleared"].is_array()) << seen["cleared"];
  EXPECT_NEAR(seen["cleared"][3].get<double>(), 0.0, 0.01) << "the layer still reaches beyond the width typed";
}

}  // namespace
}  // namespace qv::app::window_content_aware_test
