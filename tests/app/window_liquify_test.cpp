// Liquify in the real window on SDL's offscreen driver, over the control port: Filter › Liquify on a
// 10000 × 500 document opens the Liquify window with its 1429 × 72 proxy; a Forward Warp drag moves the
// red band on screen; Reconstruct takes the warp back inside the session; OK makes one "Liquify" step
// whose pixels equal the headless command run with the same strokes; Escape leaves the document as it
// was; a drag that leaves the document keeps the window working.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_liquify_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// The helpers `at` and `liquify_points` work from these two constants, so they only fit a document
// of this size. A test with another size has to take its pointer positions straight from the
// canvas rectangle.
constexpr uint32_t kWide = 10000, kHigh = 500;

// A white document with a red band from x = 3000 to 5000 (only the band's tiles when `sparse`).
void write_document(const fs::path& path, uint32_t w = kWide, uint32_t h = kHigh, bool sparse = false) {
  // The document name is fixed at "Band"; only the size and the filled area differ between the
  // tests.
  doc::Document d = doc::new_document("Band", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  // A sparse document skips this fill, so its layer holds no pixels outside the band, and the band
  // itself then covers rows 0 to 255 only.
  if (!sparse) (void)raster::fill_region(px, {0, 0, int32_t(w), int32_t(h)}, std::vector<float>{1, 1, 1, 1});
  (void)raster::fill_region(px, {3000, 0, 5000, sparse ? 256 : int32_t(h)}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  auto saved = io::save_document(d, path.filename().string());
  // A fatal assertion here returns from this helper, not from the test that called it; the caller
  // goes on without the file and fails at a later check.
  ASSERT_TRUE(saved);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // window can open the whole file afterwards.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()),
             static_cast<std::streamsize>(saved->bytes.size()));
}

// Where the Liquify canvas shows document points: its rectangle fits the whole document with 20
// points of margin, centred.
struct LiquifyPoints {
  // (mx, my) is the canvas's centre in window points and z the points per document pixel. The
  // document's centre (5000, 250) lands on (mx, my), and x = 5600 lands 600 * z to its right.
  double mx = 0, my = 0, z = 1;
  std::array<double, 2> at(double x, double y) const {
    return {mx + z * (x - kWide / 2.0), my + z * (y - kHigh / 2.0)};
  }
};

// Takes the canvas rectangle as the window reports it now. A caller that keeps the result relies
// on the canvas staying where it is and on the view not being panned or zoomed.
std::optional<LiquifyPoints> liquify_points(test::WindowSession& s) {
  const json r = s.widget_rect("qv-liquify-canvas");
  if (r.is_null()) return std::nullopt;
  const double x0 = r[0].get<double>(), y0 = r[1].get<double>(), x1 = r[2].get<double>(),
               y1 = r[3].get<double>();
  LiquifyPoints p;
  p.mx = (x0 + x1) / 2;
  p.my = (y0 + y1) / 2;
  // The tighter side decides the zoom, and 40 is the margin of both sides together. A canvas 1040
  // points wide and at least 90 high gives (1040 - 40) / 10000 = 0.1. This has to match the fit
  // the window makes itself, or each drag lands beside its document point.
  p.z = std::clamp(std::min((x1 - x0 - 40) / kWide, (y1 - y0 - 40) / kHigh), 0.01, 4.0);
  return p;
}

// Waits for the window to settle before reading, so strokes already sent are counted. The result
// is null when no Liquify session is open.
json liquify_state(test::ControlClient& c) {
  return settled(c)["distort"]["liquify"];
}

// One stroke between two document points, sent as pointer events in window points. The pointer is
// brought to the start before the press, so the button goes down there and not where the last
// action left it.
void drag(test::ControlClient& c, const LiquifyPoints& p, std::array<double, 2> from,
          std::array<double, 2> to) {
  const auto a = p.at(from[0], from[1]);
  (void)call(c, "ui.move", {{"x", a[0]}, {"y", a[1]}});
  (void)call(c, "ui.press", {{"x", a[0]}, {"y", a[1]}});
  // Six even steps make the stroke travel instead of jump: from x = 4700 to 5900 it passes 4900,
  // 5100, 5300, 5500 and 5700. The last step has t = 1 and so already stands on the end point.
  for (int k = 1; k <= 6; ++k) {
    const double t = k / 6.0;
    const auto q = p.at(from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t);
    (void)call(c, "ui.move", {{"x", q[0]}, {"y", q[1]}});
  }
  // The same point as the last move, so the release adds no distance to the stroke.
  const auto b = p.at(to[0], to[1]);
  (void)call(c, "ui.release", {{"x", b[0]}, {"y", b[1]}});
}

// The red share of a screenshot's pixel: red minus the mean of green and blue.
double redness(const codecs::DecodedImage& image, std::array<double, 2> at, double scale) {
  // `at` is in window points and `scale` is pixels per point, so their product picks the pixel.
  // Pure red gives 255, while white and any grey give 0. An image with fewer than three bytes per
  // pixel, or a point past the data, gives -1.
  const size_t px = image.pixel_bytes();
  const size_t o = size_t(at[1] * scale) * image.row_bytes() + size_t(at[0] * scale) * px;
  if (px < 3 || o + 2 >= image.pixels.size()) return -1;
  return image.pixels[o] - (image.pixels[o + 1] + image.pixels[o + 2]) / 2.0;
}

// The lambda only drives the window and records what it saw in `seen`; the expectations run after
// the window has closed. The order matters: each undo puts the document back for the next stage,
// which starts from the same pixels.
TEST(WindowLiquify, DragReconstructOkEqualsTheHeadlessCommandAndEscapeChangesNothing) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_document(dir.path / "files" / "band.qvdoc");
  json seen;
  double scale = 1;
  std::array<double, 2> probe{};  // white before, under the band once it is pushed right
  std::vector<std::string> faults;
  app::WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "band.qvdoc"}});
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    // The history length before Liquify opens. The number of steps OK adds is measured against it.
    const size_t steps = settled(c)["document"]["history"].size();

    seen["start"] = call(c, "ui.menu.invoke", {{"command", "filter.liquify"}});
    const json opened =
        s.inspect_until([](const json& i) { return i["widgets"].contains("qv-liquify-canvas"); });
    seen["opened"] = opened["distort"]["liquify"];
    seen["window"] = opened["widgets"].contains("qv-window.liquify") &&
                     opened["widgets"].contains("qv-liquify-ok") &&
                     opened["widgets"].contains("qv-liquify-tool.bloat") &&
                     opened["widgets"].contains("qv-liquify-status");
    seen["dialogs"] = opened["dialogs"].size();
    seen["toolBefore"] = opened["tool"];
    const auto points = liquify_points(s);
    if (!points) return false;
    // The band ends at x = 5000, so this point is 600 pixels outside it and still 300 short of
    // where the drag ends.
    probe = points->at(5600, 250);
    (void)s.screenshot("before.png");

    drag(c, *points, {4700, 250}, {5900, 250});
    seen["warped"] = liquify_state(c);
    (void)s.screenshot("warped.png");

    (void)s.click_widget("qv-liquify-reconstruct");
    // Reconstruct counts as a stroke of its own: the count goes from 1 to 2 while the largest
    // displacement falls back to 0.
    seen["reconstructed"] = liquify_state(c);
    (void)s.screenshot("reconstructed.png");

    // The tool column's buttons and the tool letters pick tools; the letter is the session's, not a
    // shortcut of the window under it.
    (void)s.click_widget("qv-liquify-tool.bloat");
    seen["bloat"] = liquify_state(c)["tool"];
    (void)call(c, "ui.key", {{"key", "w"}});
    const json back =
        s.inspect_until([](const json& i) { return i["distort"]["liquify"]["tool"] == "forwardWarp"; });
    // Both tools are kept: the session's, which the letter must change, and the main window's,
    // which it must leave alone.
    seen["letter"] = {{"tool", back["distort"]["liquify"]["tool"]}, {"active", back["tool"]}};

    // A second drag that runs off the document and past the canvas's edge, then OK.
    drag(c, *points, {4700, 250}, {5900, 250});
    // The steps go 500 pixels right and about 108 down, so from the third one (10500, 575) the
    // pointer is beyond both the right and the bottom edge of the document.
    drag(c, *points, {9000, 250}, {12000, 900});
    const json asked = call(c, "ui.menu.invoke",
                            {{"command", "filter.liquify"}, {"params", {{"ui", {{"commitParams", true}}}}}});
    // Read while the session is still open, because the headless run further down needs exactly
    // the parameters OK is about to commit.
    seen["params"] = asked["result"]["commitParams"];
    (void)s.click_widget("qv-liquify-ok");
    // Waits for both the session and its window to go, since a frame may still list the widgets
    // after the state has been cleared.
    const json committed = s.inspect_until([](const json& i) {
      return i["distort"]["liquify"].is_null() && !i["widgets"].contains("qv-window.liquify");
    });
    seen["committed"] = {{"liquify", committed["distort"]["liquify"]},
                         {"steps", committed["document"]["history"].size() - steps},
                         {"last", committed["document"]["history"].back()},
                         {"window", committed["widgets"].contains("qv-window.liquify")}};
    // The result has to be saved before the undo below takes it away.
    seen["saveA"] = call(c, "app.save", {{"path", "ok.png"}});
    // Without this undo the headless command would warp pixels that are already warped, and the
    // two images could not match.
    seen["undo"] = test::execute_command(c, "edit.undo");
    seen["headless"] = test::execute_command(c, "filter.liquify", seen["params"]);
    seen["saveB"] = call(c, "app.save", {{"path", "headless.png"}});
    seen["undoAgain"] = test::execute_command(c, "edit.undo");

    // A second session: a drag, then Escape.
    const json revision = settled(c)["document"]["revision"];
    (void)call(c, "ui.menu.invoke", {{"command", "filter.liquify"}});
    (void)s.inspect_until([](const json& i) { return i["widgets"].contains("qv-liquify-canvas"); });
    // The points measured in the first session are used again, which holds as long as the reopened
    // canvas has the same rectangle.
    drag(c, *points, {4700, 250}, {5900, 250});
    (void)call(c, "ui.key", {{"key", "Escape"}});
    const json escaped = s.inspect_until([](const json& i) { return i["distort"]["liquify"].is_null(); });
    seen["escaped"] = {{"liquify", escaped["distort"]["liquify"]},
                       {"revision", escaped["document"]["revision"]},
                       {"before", revision}};
    // Asking for a commit after Escape must be refused, which shows that the session is gone and
    // not merely hidden.
    seen["afterEscape"] =
        call(c, "ui.menu.invoke", {{"command", "filter.liquify"}, {"params", {{"ui", {{"commit", true}}}}}});
    // The session object lives inside the lambda, so its faults have to be moved out before it
    // ends.
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"].dump();
  ASSERT_TRUE(seen["opened"].is_object()) << seen["start"].dump();
  // Both sides are a seventh of the document's, rounded up: 10000 / 7 = 1428.6 gives 1429 and 500
  // / 7 = 71.4 gives 72.
  EXPECT_EQ(seen["opened"]["proxy"], (json{1429, 72}));
  EXPECT_EQ(seen["opened"]["meshSize"], 4.0);
  EXPECT_EQ(seen["opened"]["size"], 1000.0);
  EXPECT_EQ(seen["window"], true);
  EXPECT_EQ(seen["dialogs"], 0) << "the window, not the generated parameter dialog";

  EXPECT_EQ(seen["warped"]["strokes"], 1) << seen["warped"].dump();
  EXPECT_GT(seen["warped"]["maxDisplacement"].get<double>(), 100.0);
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage warped = test::read_screenshot(dir, "warped.png");
  const codecs::DecodedImage reconstructed = test::read_screenshot(dir, "reconstructed.png");
  EXPECT_LT(redness(before, probe, scale), 40) << "white beside the band";
  EXPECT_GT(redness(warped, probe, scale), 120) << "the drag pushed the band over the probe";
  EXPECT_EQ(seen["reconstructed"]["strokes"], 2);
  EXPECT_EQ(seen["reconstructed"]["maxDisplacement"], 0.0);
  EXPECT_LT(redness(reconstructed, probe, scale), 40) << "Reconstruct took the warp back";

  EXPECT_EQ(seen["bloat"], "bloat");
  EXPECT_EQ(seen["letter"]["tool"], "forwardWarp") << seen["letter"].dump();
  EXPECT_EQ(seen["letter"]["active"], seen["toolBefore"]) << "the main window's tool stays";
  // Four strokes: the first warp, Reconstruct, the second warp and the drag that ran off the
  // document. Reconstruct does not erase the stroke before it from the list.
  EXPECT_EQ(seen["params"]["strokes"].size(), 4u) << seen["params"].dump();
  EXPECT_EQ(seen["params"]["meshSize"], 4.0);
  EXPECT_TRUE(seen["committed"]["liquify"].is_null());
  EXPECT_EQ(seen["committed"]["steps"], 1) << seen["committed"].dump();
  EXPECT_EQ(seen["committed"]["window"], false);
  // The history entry is searched as text, so the check does not depend on how the entry is laid
  // out.
  EXPECT_NE(seen["committed"]["last"].dump().find("Liquify"), std::string::npos)
      << seen["committed"]["last"].dump();
  ASSERT_EQ(seen["saveA"]["ok"], true) << seen["saveA"].dump();
  ASSERT_EQ(seen["headless"]["ok"], true) << seen["headless"].dump();
  ASSERT_EQ(seen["saveB"]["ok"], true) << seen["saveB"].dump();
  const codecs::DecodedImage ok = test::read_screenshot(dir, "ok.png");
  const codecs::DecodedImage headless = test::read_screenshot(dir, "headless.png");
  EXPECT_EQ(ok.width, kWide);
  EXPECT_TRUE(ok.pixels == headless.pixels) << "OK's pixels are the headless command's with the same strokes";
  // Byte offset of document pixel (5400, 250). The saved file is at document size, so no screen
  // scale applies; the point is 400 pixels right of where the band used to end.
  const size_t at = (250 * size_t(kWide) + 5400) * ok.pixel_bytes();
  ASSERT_LT(at + 2, ok.pixels.size());
  EXPECT_GT(ok.pixels[at], 200);
  // Green is what tells red from white here, as white would pass the check on the red byte too.
  EXPECT_LT(ok.pixels[at + 1], 60) << "the committed layer shows the band pushed right";

  EXPECT_TRUE(seen["escaped"]["liquify"].is_null());
  EXPECT_EQ(seen["escaped"]["revision"], seen["escaped"]["before"]);
  EXPECT_EQ(seen["afterEscape"]["ok"], false);
  EXPECT_NE(seen["afterEscape"].dump().find("Liquify is not open"), std::string::npos)
      << seen["afterEscape"].dump();
}

// Only opens and cancels: the mesh and proxy are decided by the document's size, so no stroke is
// needed.
TEST(WindowLiquify, AHundredMegapixelDocumentGetsACoarserMeshAndTheWindowSaysSo) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  // Sparse, so the test does not have to fill and save 100 million pixels.
  write_document(dir.path / "files" / "large.qvdoc", 10000, 10000, true);
  json opened, cancelled;
  std::vector<std::string> faults;
  app::WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "app.open", {{"path", "large.qvdoc"}});
    (void)call(c, "ui.menu.invoke", {{"command", "filter.liquify"}});
    opened = s.inspect_until([](const json& i) { return i["widgets"].contains("qv-liquify-status"); });
    (void)s.click_widget("qv-liquify-cancel");
    cancelled = s.inspect_until([](const json& i) { return i["distort"]["liquify"].is_null(); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
  const json& l = opened["distort"]["liquify"];
  ASSERT_TRUE(l.is_object()) << opened["distort"].dump();
  // Nodes 4 pixels apart would make about 2501 * 2501 = 6.3 million; at 7 pixels there are about
  // 2.0 million.
  EXPECT_EQ(l["meshSize"], 7.0) << "4 px per node would be 6.3 million nodes";
  EXPECT_EQ(l["meshLimited"], true);
  EXPECT_EQ(l["proxy"], (json{1429, 1429}));
  EXPECT_TRUE(opened["widgets"].contains("qv-liquify-mesh-limited"))
      << "the window says why the mesh is coarser";
  EXPECT_TRUE(cancelled["distort"]["liquify"].is_null()) << "Cancel closes it";
}

// The Hand and the Zoom of the tool column: a Hand drag pans the view and a Zoom click (Alt: out) zooms
// about the pointer; neither makes a stroke, and a Liquify tool picked afterwards warps again.
TEST(WindowLiquify, TheHandPansAndTheZoomZoomsWithoutStrokes) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  // This size does not fit `LiquifyPoints`, so the test below works from the middle of the canvas,
  // which shows document point (4000, 200), inside the band.
  write_document(dir.path / "files" / "band.qvdoc", 8000, 400);
  json seen;
  std::vector<std::string> faults;
  app::WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "band.qvdoc"}});
    (void)call(c, "ui.menu.invoke", {{"command", "filter.liquify"}});
    const json opened = s.inspect_until([](const json& i) {
      return i["widgets"].contains("qv-liquify-canvas") && i["widgets"].contains("qv-liquify-tool.zoom");
    });
    seen["buttons"] = {opened["widgets"].contains("qv-liquify-tool.hand"),
                       opened["widgets"].contains("qv-liquify-tool.zoom")};
    const json canvas = s.widget_rect("qv-liquify-canvas");
    if (!canvas.is_array()) return false;
    const double cx = (canvas[0].get<double>() + canvas[2].get<double>()) / 2,
                 cy = (canvas[1].get<double>() + canvas[3].get<double>()) / 2;
    seen["before"] = liquify_state(c);

    (void)s.click_widget("qv-liquify-tool.hand");
    (void)s.inspect_until([](const json& i) { return i["distort"]["liquify"]["viewTool"] == "hand"; });
    (void)call(c, "ui.move", {{"x", cx}, {"y", cy}});
    (void)call(c, "ui.press", {{"x", cx}, {"y", cy}});
    // Four moves of (15, 10) add up to (60, 40) points, the distance the pan is checked against.
    for (int k = 1; k <= 4; ++k) (void)call(c, "ui.move", {{"x", cx + 15 * k}, {"y", cy + 10 * k}});
    (void)call(c, "ui.release", {{"x", cx + 60}, {"y", cy + 40}});
    seen["panned"] = liquify_state(c);

    (void)call(c, "ui.key", {{"key", "z"}});
    (void)s.inspect_until([](const json& i) { return i["distort"]["liquify"]["viewTool"] == "zoom"; });
    (void)call(c, "ui.click", {{"x", cx}, {"y", cy}});
    // Waits for any change from the zoom after the pan; the exact factor is checked once the
    // window has closed.
    seen["in"] = s.inspect_until([&](const json& i) {
      return i["distort"]["liquify"]["zoom"] != seen["panned"]["zoom"];
    })["distort"]["liquify"];
    (void)call(c, "ui.click", {{"x", cx}, {"y", cy}, {"alt", true}});
    seen["out"] = s.inspect_until([&](const json& i) {
      return i["distort"]["liquify"]["zoom"] != seen["in"]["zoom"];
    })["distort"]["liquify"];

    (void)call(c, "ui.key", {{"key", "w"}});
    (void)s.inspect_until([](const json& i) { return i["distort"]["liquify"]["viewTool"] == ""; });
    (void)call(c, "ui.move", {{"x", cx}, {"y", cy}});
    (void)call(c, "ui.press", {{"x", cx}, {"y", cy}});
    for (int k = 1; k <= 4; ++k) (void)call(c, "ui.move", {{"x", cx + 10 * k}, {"y", cy}});
    (void)call(c, "ui.release", {{"x", cx + 40}, {"y", cy}});
    // The stroke count runs over the whole session, so exactly 1 here also shows that the pan and
    // both zoom clicks added nothing.
    seen["warped"] = liquify_state(c);
    (void)call(c, "ui.key", {{"key", "Escape"}});
    (void)s.inspect_until([](const json& i) { return i["distort"]["liquify"].is_null(); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  EXPECT_EQ(seen["buttons"], (json{true, true}));
  const json& before = seen["before"];
  const json& panned = seen["panned"];
  ASSERT_TRUE(panned.is_object()) << seen;
  // Points per document pixel. At a zoom of 0.1 the 60 point drag moves the centre by 600 document
  // pixels, and the tolerance of 0.5 / z is half a point on screen.
  const double z = before["zoom"].get<double>();
  // The picture follows the hand: the view's centre moves the other way, by the drag over the zoom.
  EXPECT_NEAR(panned["viewCenter"][0].get<double>(), before["viewCenter"][0].get<double>() - 60 / z, 0.5 / z)
      << panned;
  EXPECT_NEAR(panned["viewCenter"][1].get<double>(), before["viewCenter"][1].get<double>() - 40 / z, 0.5 / z)
      << panned;
  EXPECT_EQ(panned["strokes"], 0) << "the Hand makes no stroke";
  // One click doubles the zoom and the Alt click halves it again, so the view ends at the zoom it
  // started from. The tolerance is relative to z.
  EXPECT_NEAR(seen["in"]["zoom"].get<double>(), 2 * z, 1e-4 * z) << seen["in"];
  EXPECT_NEAR(seen["out"]["zoom"].get<double>(), z, 1e-4 * z) << seen["out"];
  EXPECT_EQ(seen["out"]["strokes"], 0) << "the Zoom makes no stroke";
  EXPECT_EQ(seen["warped"]["strokes"], 1) << "Forward Warp picked again warps: " << seen["warped"];
}

}  // namespace
}  // namespace qv::app::window_liquify_test
