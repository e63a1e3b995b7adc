// The free transform in the real window on SDL's offscreen driver, driven over the control port: Ctrl+T
// on a layer, a corner drag and Enter make one "Free Transform" step and change the canvas; Escape
// changes nothing; Free Transform a Copy leaves the original; in warp mode Split Warp from the menu
// splits the session's warp, a mesh point follows a drag, and a style picked in the bar with Enter
// makes one warp step.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_free_transform_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// One red box from (50, 25) to (150, 75) on a 200 by 100 page. The drags, the probe point and the
// expected session rect in the test below are worked out from these edges, so they change
// together.
doc::Document red_box() {
  doc::Document d = doc::new_document("Box", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {50, 25, 150, 75}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

// Builds one press, one move straight to the target and a release there, sent as a single batch.
// With no steps between, the whole offset reaches the session in one move.
json drag(std::array<double, 2> from, std::array<double, 2> to) {
  return json::array({{{"kind", "down"}, {"x", from[0]}, {"y", from[1]}},
                      {{"kind", "move"}, {"x", to[0]}, {"y", to[1]}},
                      {{"kind", "up"}, {"x", to[0]}, {"y", to[1]}}});
}

TEST(WindowFreeTransform, CornerDragEnterEscapeCopyAndWarp) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(red_box(), "box.qvdoc");
    ASSERT_TRUE(saved);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the window opens the file by its bare name.
    std::ofstream(dir.path / "files" / "box.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  // The callback returns a value, so gtest's ASSERT macros can't be used inside it. It records
  // what the window reported here, and the checks run once the window has ended.
  json seen;
  std::optional<std::array<double, 2>> grown;
  double scale = 1;
  std::vector<std::string> faults;
  app::WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "box.qvdoc"}});
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    const auto points = s.canvas_points();
    // Leaving here keeps "started" null, which the ASSERT on it below turns into a failure. The
    // callback returns false on its full path too, so the value says nothing about success.
    if (!points) return false;
    // The corner goes from (150, 75) to (180, 90), so 100 by 50 becomes 130 by 65. Both have the
    // ratio 2:1, so the result is the same whether or not the drag keeps proportions. (165, 82)
    // lies past the old corner on both axes and within the new one.
    grown = points->at(165, 82);  // outside the box before, inside it after the corner drag

    // The Move tool first: another tool chosen once the transform runs would apply it.
    (void)call(c, "ui.set", {{"tool", "Move"}});
    (void)call(c, "ui.key", {{"key", "t"}, {"ctrl", true}});
    seen["started"] = settled(c)["transform"];
    s.expect(call(c, "ui.pointer", {{"events", drag({150, 75}, {180, 90})}})["ok"] == true, "drag");
    seen["dragged"] = settled(c)["transform"];
    (void)call(c, "ui.key", {{"key", "Enter"}});
    const json committed = settled(c);
    // The revision is the baseline for the Escape check, and the bounds are the baseline for the
    // original and its copy further down.
    seen["committed"] = {{"transform", committed["transform"]}, {"history", committed["document"]["history"]},
                         {"revision", committed["document"]["revision"]},
                         {"bounds", committed["document"]["layers"][0]["bounds"]}};
    (void)s.screenshot("grown.png");

    (void)call(c, "ui.key", {{"key", "t"}, {"ctrl", true}});
    (void)call(c, "ui.pointer", {{"events", drag({70, 40}, {90, 50})}});
    (void)call(c, "ui.key", {{"key", "Escape"}});
    const json escaped = settled(c);
    seen["escaped"] = {{"transform", escaped["transform"]}, {"revision", escaped["document"]["revision"]}};

    // The drag after this starts at (70, 40), inside the grown box, and goes straight up by 30, so
    // the copy should differ from the original in its vertical position alone.
    seen["copy"] = call(c, "ui.menu.invoke", {{"command", "edit.freeTransformCopy"}});
    (void)call(c, "ui.pointer", {{"events", drag({70, 40}, {70, 10})}});
    (void)call(c, "ui.key", {{"key", "Enter"}});
    // The copy's step can land some frames after the key: on a loaded machine more than one settling
    // draws.
    (void)settled(c);
    seen["copied"] = s.inspect_until(
        [](const json& j) { return j["document"]["history"].back() == "Free Transform"; },
        std::chrono::seconds(30))["document"];

    seen["warp"] = call(c, "ui.menu.invoke", {{"command", "edit.transform.warp"}});
    seen["split"] = call(c, "ui.menu.invoke", {{"command", "edit.transform.splitWarpVertically"}});
    const json warping = settled(c)["transform"];
    seen["warping"] = warping;
    // Counted while the warp session is still open, so the split is already behind it and the mesh
    // drag, the style and Enter are still to come. The final count is held to this number plus
    // one.
    const size_t steps = settled(c)["document"]["history"].size();
    // Without a warp session the point's coordinates would be null and get<double>() would throw
    // inside the callback. Skipping the drag lets the ASSERT on "warping" report it instead.
    if (warping.is_object() && warping["warp"].is_object()) {
      const json& p = warping["warp"]["mesh"]["points"][0];
      (void)call(c, "ui.pointer", {{"events", drag({p[0].get<double>(), p[1].get<double>()},
                                                   {p[0].get<double>() - 10, p[1].get<double>() - 10})}});
    }
    seen["meshMoved"] = settled(c)["transform"]["warp"]["mesh"]["points"][0];
    // The bar's style combo: Arc (its third row) replaces the mesh with the preset.
    if (s.click_widget("qv-transform-warp-style")) (void)s.click_widget("qv-choice.transform-warp-style.2");
    seen["styled"] = settled(c)["transform"]["warp"]["style"];
    (void)call(c, "ui.key", {{"key", "Enter"}});
    const json warped = settled(c);
    seen["warped"] = {{"transform", warped["transform"]}, {"steps", warped["document"]["history"].size()}, {"before", steps}};
    // The session object ends with the callback, so its recorded faults are moved out to be
    // reported afterwards.
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen;
  ASSERT_TRUE(seen["started"].is_object()) << "Ctrl+T starts a session: " << seen;
  // The rect is left, top, right, bottom of the layer's pixels, not of the 200 by 100 page.
  EXPECT_EQ(seen["started"]["rect"], json({50, 25, 150, 75})) << seen;
  EXPECT_NE(seen["dragged"]["quad"], seen["started"]["quad"]) << seen;
  EXPECT_TRUE(seen["committed"]["transform"].is_null()) << "Enter commits: " << seen;
  EXPECT_NE(seen["committed"]["history"].dump().find("Free Transform"), std::string::npos) << seen;
  ASSERT_TRUE(grown);
  // The probe was stored in window points while the screenshot is in pixels, so the scale read
  // from the window converts between them.
  const auto pixel = test::screenshot_pixel(dir.path / "files" / "grown.png", (*grown)[0], (*grown)[1], scale);
  ASSERT_TRUE(pixel);
  // High red together with low green tells the box from a light background, which would also pass
  // the red check alone.
  EXPECT_GE((*pixel)[0], 200) << "the box grew over the point";
  EXPECT_LE((*pixel)[1], 60);
  EXPECT_TRUE(seen["escaped"]["transform"].is_null()) << seen;
  EXPECT_EQ(seen["escaped"]["revision"], seen["committed"]["revision"]) << "Escape changes nothing: " << seen;
  EXPECT_EQ(seen["copy"]["ok"], true) << seen;
  ASSERT_TRUE(seen["copied"]["layers"].is_array()) << seen;
  // This must stop the test when the copy is missing, since the next checks index both layers. The
  // copy is listed first and the original second.
  ASSERT_EQ(seen["copied"]["layers"].size(), 2u) << "the copy is a layer of its own: " << seen;
  const json original = seen["committed"]["bounds"];
  EXPECT_EQ(seen["copied"]["layers"][1]["bounds"], original) << "the original stays: " << seen;
  json moved = original;
  // Unlike the session's rect, bounds keeps its last two entries under a move, so they are a size.
  // A top of 25 becomes -5: the copy hangs over the page's edge and its bounds are not cut there.
  moved[1] = original[1].get<int>() - 30;
  EXPECT_EQ(seen["copied"]["layers"][0]["bounds"], moved) << "the copy moved up: " << seen;
  EXPECT_EQ(seen["copied"]["history"].back(), "Free Transform") << "one step for copy and move: " << seen;
  ASSERT_TRUE(seen["warping"].is_object()) << seen;
  // An unsplit mesh has two vertical edges, and one split adds a third position between them.
  EXPECT_EQ(seen["warping"]["warp"]["mesh"]["us"].size(), 3u) << "Split Warp from the menu splits the warp: " << seen;
  EXPECT_NE(seen["meshMoved"], seen["warping"]["warp"]["mesh"]["points"][0]) << "a mesh point follows the drag: " << seen;
  EXPECT_EQ(seen["styled"], "arc") << seen;
  EXPECT_TRUE(seen["warped"]["transform"].is_null()) << seen;
  EXPECT_EQ(seen["warped"]["steps"].get<size_t>(), seen["warped"]["before"].get<size_t>() + 1) << "one warp step: " << seen;
}

// A bar clipped to a green base, under a blue column: the layer a session places.
doc::Document clipped_bar() {
  doc::Document d = doc::new_document("Clip", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  const auto layer = [](const char* name, geom::Rect r, std::vector<float> colour) {
    raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    (void)raster::fill_region(px, r, colour);
    return doc::new_layer(name, std::move(px));
  };
  d.layers.push_back(layer("Base", {40, 10, 140, 90}, {0, 1, 0, 1}));
  d.layers.push_back(layer("Bar", {0, 30, 200, 50}, {1, 0, 0, 1}));
  // Has to follow the Bar's push directly, because back() would name the Column once that is
  // added. Layers are pushed bottom first.
  d.layers.back().clipped = true;
  d.layers.push_back(layer("Column", {90, 0, 110, 100}, {0, 0, 1, 1}));
  return d;
}

// While the session runs the canvas shows the clipped layer where Enter leaves it: under the layer above
// and inside its clipping base, not drawn over everything.
TEST(WindowFreeTransform, ThePreviewOfAClippedLayerIsWhatEnterCommits) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(clipped_bar(), "clip.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "clip.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()),
               static_cast<std::streamsize>(saved->bytes.size()));
  }
  json seen;
  double scale = 1;
  std::optional<test::WindowSession::CanvasPoints> points;
  std::vector<std::string> faults;
  app::WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "clip.qvdoc"}});
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    const json opened = settled(c);
    seen["layers"] = opened["document"]["layers"];
    // The layer is found by name because its id comes from the opened document. If no name
    // matched, "select" would stay null and its ASSERT below would fail.
    for (const json& l : seen["layers"])
      if (l["name"] == "Bar")
        seen["select"] =
            call(c, "engine.execute", {{"command", "layer.select"}, {"params", {{"layer", l["id"]}}}});
    // Kept outside the callback because the probes are mapped to the window after it has closed.
    points = s.canvas_points();
    if (!points) return false;
    (void)call(c, "ui.set", {{"tool", "Move"}});
    (void)call(c, "ui.key", {{"key", "t"}, {"ctrl", true}});
    seen["started"] = settled(c)["transform"];
    // Down by 20: the bar then lies over y 50..70.
    s.expect(call(c, "ui.pointer", {{"events", drag({60, 40}, {60, 60})}})["ok"] == true, "drag");
    seen["dragged"] = settled(c)["transform"];
    (void)s.screenshot("during.png");
    (void)call(c, "ui.key", {{"key", "Enter"}});
    seen["committed"] = settled(c)["document"]["history"];
    (void)call(c, "ui.move", {{"x", 5}, {"y", 5}});
    (void)s.screenshot("after.png");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen;
  ASSERT_EQ(seen["select"]["ok"], true) << seen;
  ASSERT_TRUE(seen["started"].is_object()) << seen;
  // The session frames the bar's full width, 0 to 200, although its base shows just 40 to 140 of
  // it.
  EXPECT_EQ(seen["started"]["rect"], json({0, 30, 200, 50})) << seen;
  EXPECT_NE(seen["dragged"]["quad"], seen["started"]["quad"]) << seen;
  EXPECT_NE(seen["committed"].dump().find("Free Transform"), std::string::npos) << seen;
  ASSERT_TRUE(points);
  // After the drag the bar covers y 50 to 70. Each probe picks a spot where drawing order,
  // clipping or the old position would show a different colour.
  struct Probe {
    double x, y;
    const char* what;
    std::array<uint8_t, 3> colour;
  } probes[] = {{105, 66, "the column above covers the moved bar", {0, 0, 255}},
                {70, 60, "the moved bar over its base", {255, 0, 0}},
                {70, 40, "the base where the bar was", {0, 255, 0}},
                {20, 60, "clipped: nothing of the bar left of its base", {0, 0, 0}}};
  for (const Probe& p : probes) {
    const auto at = points->at(p.x, p.y);
    const auto during = test::screenshot_pixel(dir.path / "files" / "during.png", at[0], at[1], scale);
    const auto after = test::screenshot_pixel(dir.path / "files" / "after.png", at[0], at[1], scale);
    ASSERT_TRUE(during && after) << p.what;
    // The preview and the committed picture are held to each other within 3, tighter than the 8
    // allowed against the nominal colour.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((*during)[k], (*after)[k], 3) << p.what << " channel " << k;
    // Black marks a probe with no layer under it: the window's own background shows there, so its
    // colour isn't fixed and just the match between the two pictures is checked.
    if (p.colour != std::array<uint8_t, 3>{0, 0, 0}) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR((*after)[k], p.colour[k], 8) << p.what << " channel " << k;
    }
  }
}

}  // namespace
}  // namespace qv::app::window_free_transform_test
