// The Color Range preview and the Layer Comps list in the real window on SDL's offscreen driver, driven
// over the control port: "Reds" shows white over the red half of a 1000 × 1000 document (a proxy of
// factor 5) and black over the blue half; in Sampled Colors a click on proxy pixel (10, 10) samples
// document pixel (52, 52); a comp's visibility toggle runs "layerComp.setOptions".
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_panes_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// ASSERT_TRUE returns from this helper alone, so after a failed save the test goes on without a
// file and the later "app.open" is what reports it. The stream does not create directories, so
// `files` must exist beforehand. It is a temporary, closed at the end of the statement, so the
// bytes are on disk before the window starts.
void write_document(const test::TempDir& dir, const doc::Document& d, const char* name) {
  auto saved = io::save_document(d, name);
  ASSERT_TRUE(saved);
  std::ofstream(dir.path / "files" / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
}

// The rectangles are left, top, right, bottom with the far edges excluded, so {0, 0, 500, 1000}
// and {500, 0, 1000, 1000} meet at x = 500 with neither a gap nor an overlap.
doc::Document red_and_blue() {
  doc::Document d = doc::new_document("Halves", 1000, 1000, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 500, 1000}, std::vector<float>{1, 0, 0, 1});
  (void)raster::fill_region(px, {500, 0, 1000, 1000}, std::vector<float>{0, 0, 1, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

// The result points into `snap`, so the snapshot must outlive it; a caller that passes a temporary
// has to copy the fields within the same statement. Null means that no dialog with this id is
// listed, for instance once it has closed.
const json* dialog_fields(const json& snap, const json& id) {
  for (const json& d : snap["dialogs"])
    if (d["id"] == id) return &d["fields"];
  return nullptr;
}

TEST(WindowPanes, ColorRangePreviewShowsTheSelectionAndSamplesTheClickedProxyPixel) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_document(dir, red_and_blue(), "halves.qvdoc");
  // What the callback learns is kept out here and checked after the run: gtest's ASSERT macros
  // return void, so they can't be used in a callback that returns bool.
  json image, points;
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(call(c, "app.open", {{"path", "halves.qvdoc"}})["ok"] == true, "open");
    const json opened = call(c, "ui.dialog.open", {{"kind", "colorRange"}});
    if (!s.expect(opened["ok"] == true, "no dialog: " + opened.dump())) return false;
    const json id = opened["result"]["dialog"];
    s.expect(call(c, "ui.dialog.set", {{"dialog", id}, {"field", "select"}, {"value", "reds"}})["ok"] == true, "reds");
    // A missing widget leaves `image` null, and the is_array assertion after the run then fails
    // the test.
    image = s.widget_rect("qv-color-range-image");
    if (image.is_null()) return false;
    (void)settled(c);
    scale = settled(c)["window"]["pixelsPerPoint"].get<double>();
    // Taken while "reds" is still chosen, because the next step changes what the preview shows.
    s.expect(call(c, "ui.screenshot", {{"path", "reds.png"}})["ok"] == true, "screenshot");
    s.expect(call(c, "ui.dialog.set", {{"dialog", id}, {"field", "select"}, {"value", "sampledColors"}})["ok"] == true,
             "sampled colours");
    (void)settled(c);
    // Read again after the switch to sampled colours, so that the click below goes by where the
    // image is now.
    image = s.widget_rect("qv-color-range-image");
    // The extra half point aims at the middle of proxy pixel 10. At factor 5 that pixel covers
    // document pixels 50 to 54, whose middle one is 10 × 5 + 2 = 52, the value expected at the
    // end.
    const double x = image[0].get<double>() + 10.5, y = image[1].get<double>() + 10.5;
    s.expect(call(c, "ui.click", {{"x", x}, {"y", y}})["ok"] == true, "click");
    // The click's effect may come some frames later, so this polls until the dialog lists a point.
    // The null check keeps the predicate false if the dialog is not in the snapshot.
    const json after = s.inspect_until([&](const json& j) {
      const json* f = dialog_fields(j, id);
      return f && !(*f)["points"].empty();
    });
    if (const json* f = dialog_fields(after, id)) points = (*f)["points"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(image.is_array());
  const double x0 = image[0].get<double>(), y0 = image[1].get<double>();
  // 1000 / 5 = 200 proxy pixels over 200 points makes one point per proxy pixel, which is what
  // lets the click and the samples below use proxy coordinates as offsets.
  EXPECT_DOUBLE_EQ(image[2].get<double>() - x0, 200) << "a 200 × 200 proxy fills the square";
  const auto pixel = [&](double x, double y) { return test::screenshot_pixel(dir.path / "files" / "reds.png", x, y, scale); };
  // Offsets 50 and 150 are document x 250 and 750, the middle of each half, far from the border at
  // 500 where the two colours meet.
  const auto red_side = pixel(x0 + 50, y0 + 100), blue_side = pixel(x0 + 150, y0 + 100);
  ASSERT_TRUE(red_side && blue_side);
  // All three channels are checked, so a preview that showed the picture's own red (255, 0, 0)
  // would fail on green and blue.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE((*red_side)[i], 250) << "reds: white over the red half";
    EXPECT_LE((*blue_side)[i], 5) << "and black over the blue half";
  }
  // Comparing the whole array also proves that the one click added one point and no more.
  EXPECT_EQ(points, json::array({json::array({52.0, 52.0})}));
}

// Red at both ends of a wide strip with blue between: localized clusters around a sample at the left
// keep the far red out, where the plain sampled colour takes both ends.
TEST(WindowPanes, ColorRangeLocalizedClustersKeepTheSelectionNearTheSample) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  doc::Document d = doc::new_document("Ends", 1000, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The blue fill covers the whole strip and has to come first; the two red ends, x 0 to 100 and
  // 900 to 1000, are painted over it.
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 1000, 100}, std::vector<float>{0, 0, 1, 1});
  (void)raster::fill_region(px, {0, 0, 100, 100}, std::vector<float>{1, 0, 0, 1});
  (void)raster::fill_region(px, {900, 0, 1000, 100}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  write_document(dir, d, "ends.qvdoc");
  // Indexing a non-const json creates a missing key as null, so if the callback leaves early the
  // checks at the end fail on null values instead of crashing.
  json seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // Each way out of the callback goes through here, so the faults gathered so far are reported
    // even when a step is missing and the rest is skipped.
    const auto done = [&] {
      faults = std::move(s.faults);
      return false;
    };
    s.expect(call(c, "app.open", {{"path", "ends.qvdoc"}})["ok"] == true, "open");
    // Twice: plain sampled colours, then localized clusters of a fifth of the strip.
    for (const bool localized : {false, true}) {
      // Color Range runs as a job: with no selection before it, the one that shows is this pass's.
      (void)test::execute_command(c, "select.deselect", json::object());
      (void)s.inspect_until([](const json& j) { return j["document"]["hasSelection"] == false; });
      const json opened = call(c, "ui.dialog.open", {{"kind", "colorRange"}});
      if (!s.expect(opened["ok"] == true, "no dialog: " + opened.dump())) return done();
      const json id = opened["result"]["dialog"];
      const std::string key = localized ? "localized" : "plain";
      if (localized) {
        // The box is faded for a tonal range: a click there changes nothing.
        (void)call(c, "ui.dialog.set", {{"dialog", id}, {"field", "select"}, {"value", "midtones"}});
        s.click_widget("qv-color-range-localized");
        // The fields are copied out while the temporary snapshot still lives; `dialog_fields` only
        // points into it.
        seen["tonal"] = *dialog_fields(settled(c), id);
        (void)call(c, "ui.dialog.set", {{"dialog", id}, {"field", "select"}, {"value", "sampledColors"}});
        s.click_widget("qv-color-range-localized");
        // The Range row appearing is the sign that the box is on, so its value is set only after
        // this wait.
        const json checked = s.inspect_until([&](const json& j) { return j["widgets"].contains("qv-color-range-range"); });
        if (const json* f = dialog_fields(checked, id)) seen["checked"] = *f;
        (void)call(c, "ui.dialog.set", {{"dialog", id}, {"field", "range"}, {"value", 20}});
      }
      const json image = s.widget_rect("qv-color-range-image");
      if (image.is_null()) return done();
      // The proxy's step is 5: 10 points in is document pixel 50 of the left red.
      s.expect(call(c, "ui.click", {{"x", image[0].get<double>() + 10.5}, {"y", image[1].get<double>() + 10.5}})["ok"] == true,
               "sample");
      (void)s.inspect_until([&](const json& j) {
        // OK must wait until the sample is listed, or the dialog could be confirmed before it has
        // a colour to select by.
        const json* f = dialog_fields(j, id);
        return f && !(*f)["points"].empty();
      });
      // The id's JSON text is part of the widget's name: an id of 3 gives "dialog.3.ok".
      s.click_widget("dialog." + id.dump() + ".ok");
      // Both conditions are needed: the dialog can be gone before the job has delivered its
      // selection.
      seen[key] = s.inspect_until([](const json& j) { return j["dialogs"].empty() && j["document"]["hasSelection"] == true; });
    }
    return done();
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["tonal"]["localized"], false) << seen["tonal"];
  EXPECT_EQ(seen["checked"]["localized"], true) << "the box turns on and shows the Range row";
  // Bounds enclose the whole selection, so reaching from 0 to 1000 means both red ends were taken,
  // though the blue between them lies inside the bounds too.
  EXPECT_EQ(seen["plain"]["document"]["selectionBounds"], json::array({0, 0, 1000, 100})) << seen["plain"]["status"];
  const json& near = seen["localized"]["document"]["selectionBounds"];
  ASSERT_TRUE(near.is_array()) << seen["localized"]["status"];
  EXPECT_EQ(near[0], 0);
  // 300 leaves room beyond the near red's edge at 100 and is still far from the other red, which
  // starts at 900.
  EXPECT_LE(near[2].get<int>(), 300) << "the far red stays out: " << near;
}

TEST(WindowPanes, ACompsVisibilityToggleRunsSetOptions) {
  test::TempDir dir;
  json before, after, last;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto done = [&] {
      faults = std::move(s.faults);
      return false;
    };
    s.expect(call(c, "ui.key", {{"key", "n"}, {"ctrl", true}})["ok"] == true, "Ctrl+N");
    // A null result means no dialog came up, and there is then nothing to confirm.
    if (const json asked = s.open_dialog(); !asked.is_null())
      s.click_widget("dialog." + asked["id"].dump() + ".ok");
    (void)s.inspect_until([](const json& j) { return j["document"].is_object(); });
    const json made = call(c, "engine.execute", {{"command", "layerComp.new"}, {"params", {{"name", "One"}}}});
    if (!s.expect(made["ok"] == true, "layerComp.new: " + made.dump())) return done();
    // The state before the click, kept so that the test shows a change and not just a final value.
    before = call(c, "engine.execute", {{"command", "layerComp.list"}})["result"];
    // The Window menu's row brings the History group forward on its Layer Comps tab.
    s.expect(call(c, "ui.menu.invoke", {{"command", "window.panel.layerComps"}})["ok"] == true, "Layer Comps panel");
    const uint32_t comp = before["comps"][0]["id"].get<uint32_t>();
    // The dock lays the newly shown group out over its first frames: the toggle is clicked where it
    // has come to rest.
    const std::string toggle = "qv-comp-visibility." + std::to_string(comp);
    (void)s.widget_rect(toggle);
    json at = s.inspect()["widgets"][toggle];
    // Two equal rectangles in a row count as at rest. After 20 further looks the loop gives up and
    // the click is tried anyway, so a layout that keeps moving can't hang the test.
    for (int frames = 0; frames < 20; ++frames) {
      const json next = s.inspect()["widgets"][toggle];
      if (next == at) break;
      at = next;
    }
    if (!s.click_widget("qv-comp-visibility." + std::to_string(comp))) return done();
    // Waiting for the command's name makes sure the toggle has run before the comps are listed
    // again, and keeps this snapshot from before that listing.
    last = s.inspect_until([](const json& j) { return j["perf"]["timings"]["lastCommand"] == "layerComp.setOptions"; });
    const json listed = call(c, "engine.execute", {{"command", "layerComp.list"}});
    s.expect(listed["ok"] == true, "layerComp.list: " + listed.dump());
    after = listed["result"];
    return done();
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(last["perf"]["timings"]["lastCommand"], "layerComp.setOptions");
  ASSERT_TRUE(before.is_object()) << before;
  EXPECT_EQ(before["comps"][0]["visibility"], true) << before;
  // The value comes from the engine's own list, not from the panel, so a toggle that only changed
  // its picture would fail here.
  EXPECT_EQ(after["comps"][0]["visibility"], false) << after;
}

}  // namespace
}  // namespace qv::app::window_panes_test
