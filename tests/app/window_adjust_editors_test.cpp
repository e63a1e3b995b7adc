// The adjustment dialogs' colour editors in the window on SDL's offscreen driver: Hue/Saturation opened
// from Image > Adjustments takes a click on its Hue slider and the canvas previews the turned hue;
// Gradient Map previews its black-to-white map and a click on Reverse turns it round. Nothing is
// applied while the dialogs are open.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"
#include "ui/dialogs/adjustments/adjust_editor.hpp"

namespace qv::app::window_adjust_editors_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// One dark blue all over: far from grey, and far from mid-grey once mapped to its luminance.
doc::Document blue_document() {
  // The fill is about 26, 51, 153 in 8-bit values, so blue leads red by about 127, well over the
  // margin of 60 checked at the end.
  doc::Document d = doc::new_document("Blue", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 400, 300}, std::vector<float>{0.1f, 0.2f, 0.6f, 1});
  // The surface is moved into the layer, so it has to be filled before this.
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

// Builds the key with the dialogs' own id helpers, so it matches the names under "widgets" in the
// inspected state.
std::string editor_part(std::string_view kind, std::string_view part) {
  return ui::adjust_widget_salt(ui::adjust_dialog_editor_id(kind), part);
}

// Largest channel minus smallest: 0 for a pure grey, 127 for (26, 51, 153).
int spread(const std::array<uint8_t, 3>& p) {
  return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
}

TEST(WindowAdjustEditors, HueSaturationAndGradientMapPreviewTheirEdits) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(blue_document(), "blue.qvdoc");
    ASSERT_TRUE(saved);
    // The temporary stream is closed when the statement ends, so the whole file is on disk before
    // the window starts and opens it by its relative name.
    std::ofstream(dir.path / "files" / "blue.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  // Replies are kept here so that most checks can run after the window session has ended.
  std::map<std::string, json> seen;
  std::optional<test::WindowSession::CanvasPoints> points;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "blue.qvdoc"}});
    (void)settled(c);
    points = s.canvas_points();
    if (!points) return false;
    // Taken before any dialog opens, as the baseline for the later shots.
    seen["before"] = s.screenshot("before.png");

    // Hue/Saturation: a click four fifths along the Hue slider turns the hue by about +108°.
    seen["hue"] = call(c, "ui.menu.invoke", {{"command", "image.adjustments.hueSaturation"}});
    const json hue = seen["hue"]["result"]["dialog"];
    if (!s.expect(hue.is_number_unsigned(), "hue: " + seen["hue"].dump())) return false;
    const std::string slider = editor_part("hueSaturation", "hue");
    // Two inspections in a row must give the same rectangle; otherwise the click could land where
    // the slider used to be.
    const json a = s.inspect_until([&](const json& j) { return j["widgets"].contains(slider); })["widgets"][slider];
    const json b = s.inspect()["widgets"][slider];
    if (!s.expect(a.is_array() && a == b, "the Hue slider moved between frames")) return false;
    // The rectangle is left, top, right, bottom. The track is taken to start 7 points in from each
    // end, and on a scale of -180 to 180 a click at 0.8 gives 0.8 × 360 - 180 = 108.
    const double left = a[0].get<double>() + 7, right = a[2].get<double>() - 7;
    (void)call(c, "ui.click", {{"x", left + (right - left) * 0.8}, {"y", (a[1].get<double>() + a[3].get<double>()) / 2}});
    // Waits until the field leaves 0, so the screenshot comes after the click has taken effect.
    seen["hueSet"] = s.inspect_until([](const json& j) {
      return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["hue"].is_number() &&
             j["dialogs"][0]["fields"]["hue"].get<double>() != 0;
    });
    seen["hueShot"] = s.screenshot("hue.png");
    (void)call(c, "ui.dialog.cancel", {{"dialog", hue}});
    // The next steps read dialogs[0], so the cancelled dialog has to be gone before Gradient Map
    // opens.
    s.inspect_until([](const json& j) { return j["dialogs"].empty(); });

    // Gradient Map: the default black-to-white map, then Reverse.
    seen["map"] = call(c, "ui.menu.invoke", {{"command", "image.adjustments.gradientMap"}});
    const json map = seen["map"]["result"]["dialog"];
    if (!s.expect(map.is_number_unsigned(), "map: " + seen["map"].dump())) return false;
    const std::string reverse = editor_part("gradientMap", "reverse");
    (void)s.widget_rect(reverse);
    // Must come before the click on Reverse, since this shot and the reversed one are compared
    // with different expectations.
    seen["mapShot"] = s.screenshot("map.png");
    s.click_widget(reverse);
    seen["reversed"] = s.inspect_until(
        [](const json& j) { return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["reverse"] == true; });
    seen["reversedShot"] = s.screenshot("reversed.png");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  // References into the map stay valid while later lookups add entries, because std::map doesn't
  // move its elements.
  const json& hue_fields = seen["hueSet"]["dialogs"][0]["fields"];
  // The tolerance of 6 allows for the click not falling exactly on 108.
  EXPECT_NEAR(hue_fields["hue"].get<double>(), 108, 6) << hue_fields;
  EXPECT_EQ(hue_fields["__adjust"], "hueSaturation");
  EXPECT_EQ(seen["reversed"]["dialogs"][0]["fields"]["reverse"], true);
  // Read after Hue/Saturation was cancelled and with Gradient Map still open, so it covers both
  // dialogs.
  EXPECT_EQ(seen["reversed"]["document"]["canUndo"], false) << "previews change nothing";

  // A probe left of both dialogs.
  ASSERT_TRUE(points);
  // The image is one colour, so any canvas point would do; this one is near the left edge and
  // halfway down the 300 rows.
  const auto at = points->at(20, 150);
  for (const char* shot : {"hueShot", "mapShot"}) {
    // Each screenshot's reply also lists the dialogs and widgets, so the dialog's box is checked
    // in the state that belongs to that shot.
    const json& dialogs = seen[shot]["dialogs"];
    ASSERT_FALSE(dialogs.empty()) << shot;
    const json& box = seen[shot]["widgets"]["dialog." + dialogs[0]["id"].dump()];
    ASSERT_TRUE(box.is_array()) << shot;
    ASSERT_LT(at[0], box[0].get<double>()) << shot << ": the probe lies left of the dialog";
  }
  const double scale = seen["before"]["window"]["pixelsPerPoint"].get<double>();
  const auto pixel = [&](const char* name) { return test::screenshot_pixel(dir.path / "files" / name, at[0], at[1], scale); };
  const auto before = pixel("before.png"), turned = pixel("hue.png"), mapped = pixel("map.png"),
             reversed = pixel("reversed.png");
  // Each read may yield no pixel, so all four are checked before they are dereferenced below.
  ASSERT_TRUE(before && turned && mapped && reversed);
  EXPECT_GT((*before)[2], (*before)[0] + 60) << "blue to begin with";
  // The blue starts at a hue of about 228°; adding 108 gives 336°, between magenta and red, where
  // red exceeds blue.
  EXPECT_LT((*turned)[2], (*turned)[0]) << "a hue turned past magenta is no longer mostly blue";
  EXPECT_LE(spread(*mapped), 3) << "mapped to a grey";
  EXPECT_LE(spread(*reversed), 3);
  // The colour's luminance is roughly 0.2, or about 55 of 255. Reversing the map gives about 200,
  // so the limits of 110 and 150 leave room on both sides.
  EXPECT_LT((*mapped)[1], 110) << "a dark blue maps dark";
  EXPECT_GT((*reversed)[1], 150) << "and light once reversed";
}

}  // namespace
}  // namespace qv::app::window_adjust_editors_test
