// Type › Warp Text… in the real window on SDL's offscreen driver, driven over the control port: the
// dialog's rows stand style first, then orientation, bend and distortions; the canvas beside it shows a
// change of style and bend before OK; Cancel leaves the text as it was and OK makes one "Warp Text" step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_warp_text_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;

// The pixels that differ by more than 24 in some channel inside the document's rectangle on screen,
// leaving out the dialog's.
size_t changed_pixels(const codecs::DecodedImage& a, const codecs::DecodedImage& b, std::array<double, 4> doc,
                      const json& dialog, double scale) {
  // Pictures of different size or pixel layout can't be compared byte for byte, so they give the
  // largest count, which fails a check for 0.
  if (a.width != b.width || a.height != b.height || a.pixel_bytes() != b.pixel_bytes()) return SIZE_MAX;
  size_t n = 0;
  // The rectangle is left, top, right, bottom in points, with the right and bottom edges outside
  // it. A null `dialog` leaves nothing out.
  const auto inside_dialog = [&](double x, double y) {
    return dialog.is_array() && x >= dialog[0].get<double>() && x < dialog[2].get<double>() &&
           y >= dialog[1].get<double>() && y < dialog[3].get<double>();
  };
  // `doc` is in points and the loops run in pixels: at scale 2 a top of 50 starts at row 100. The
  // start is held at 0 before the cast because a negative double has no defined unsigned value,
  // and the end stops at the picture's edge.
  for (uint32_t y = uint32_t(std::max(doc[1] * scale, 0.0)); y < std::min<double>(doc[3] * scale, a.height);
       ++y)
    for (uint32_t x = uint32_t(std::max(doc[0] * scale, 0.0)); x < std::min<double>(doc[2] * scale, a.width);
         ++x) {
      if (inside_dialog(x / scale, y / scale)) continue;
      const uint8_t* p = a.pixels.data() + y * a.row_bytes() + size_t{x} * a.pixel_bytes();
      const uint8_t* q = b.pixels.data() + y * b.row_bytes() + size_t{x} * b.pixel_bytes();
      bool differs = false;
      // Only the first three bytes of a pixel count. A difference of 24 passes as equal and 25
      // marks the pixel, which adds one however many channels differ.
      for (int k = 0; k < 3; ++k) differs |= std::abs(int(p[k]) - int(q[k])) > 24;
      n += differs;
    }
  return n;
}

// One dialog session is cancelled and a second confirmed, with a document state or a screenshot
// kept at each stage. The callback only records; the comparisons follow once the window has
// closed.
TEST(WindowWarpText, StyleAndBendShowOnTheCanvasCancelRestoresOkIsOneStep) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::optional<test::WindowSession::CanvasPoints> points;
  double scale = 1;
  std::vector<std::string> faults;
  app::WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    seen["new"] = call(
        c, "engine.execute",
        {{"command", "file.new"}, {"params", {{"width", 600}, {"height", 300}, {"background", "white"}}}});
    seen["text"] =
        call(c, "engine.execute",
             {{"command", "type.create"},
              {"params", {{"text", "WARPED"}, {"x", 20}, {"y", 190}, {"size", 110}, {"color", "#000000"}}}});
    // Scale and canvas position are read once, before the dialog opens, and serve every
    // screenshot, so the canvas must not move or zoom during the run.
    scale = w.inspect()["window"]["pixelsPerPoint"].get<double>();
    points = w.canvas_points();
    if (!points) return false;
    (void)call(c, "ui.move", {{"x", 5}, {"y", 5}});
    // The baseline for revision and history, taken after the text exists so that its own step is
    // not counted.
    seen["before"] = settled(c)["document"];
    (void)w.screenshot("plain.png");
    seen["open"] = call(c, "ui.menu.invoke", {{"command", "type.warpText"}});
    const json id = seen["open"]["result"]["dialog"];
    seen["fields"] = settled(c)["dialogs"];
    // Read while the dialog is open: these rectangles give both the order of the rows and the area
    // masked out of the comparisons.
    seen["widgets"] = w.inspect()["widgets"];
    (void)w.screenshot("arc.png");
    call(c, "ui.dialog.set", {{"dialog", id}, {"field", "style"}, {"value", "flag"}});
    call(c, "ui.dialog.set", {{"dialog", id}, {"field", "bend"}, {"value", -80}});
    // Waits for the window to settle on both changes before the screenshot, and keeps the revision
    // as it stands during the preview.
    seen["previewing"] = settled(c)["document"];
    (void)w.screenshot("flag.png");
    seen["cancel"] = call(c, "ui.dialog.cancel", {{"dialog", id}});
    seen["cancelled"] = settled(c)["document"];
    (void)w.screenshot("cancelled.png");
    // The second session uses the id from its own reply, since the first dialog has been
    // cancelled.
    const json again = call(c, "ui.menu.invoke", {{"command", "type.warpText"}});
    call(c, "ui.dialog.set", {{"dialog", again["result"]["dialog"]}, {"field", "style"}, {"value", "wave"}});
    seen["confirm"] = call(c, "ui.dialog.confirm", {{"dialog", again["result"]["dialog"]}});
    seen["after"] = settled(c)["document"];
    faults = std::move(w.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["text"]["ok"], true) << seen["text"];
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  // Style first, orientation, then the sliders.
  const json& wd = seen["widgets"];
  // Stops here if a key is missing, because reading an absent key through a const json is
  // undefined.
  for (const char* key :
       {"qv-warp-style", "qv-warp-horizontal", "qv-warp-bend", "qv-warp-horizontalDistortion",
        "qv-warp-verticalDistortion", "qv-warp-text-dialog"})
    ASSERT_TRUE(wd.contains(key)) << key << " in " << wd.dump().substr(0, 400);
  // Index 1 is a widget's top edge, so a smaller value stands higher in the dialog.
  EXPECT_LT(wd["qv-warp-style"][1].get<double>(), wd["qv-warp-horizontal"][1].get<double>());
  EXPECT_LT(wd["qv-warp-horizontal"][1].get<double>(), wd["qv-warp-bend"][1].get<double>());
  EXPECT_LT(wd["qv-warp-bend"][1].get<double>(), wd["qv-warp-horizontalDistortion"][1].get<double>());
  ASSERT_TRUE(points);
  const auto tl = points->at(0, 0), br = points->at(600, 300);
  // The corners of the 600 x 300 document in window points, as left, top, right, bottom.
  const std::array<double, 4> doc{tl[0], tl[1], br[0], br[1]};
  const json& dialog = wd["qv-warp-text-dialog"];
  const codecs::DecodedImage plain = test::read_screenshot(dir, "plain.png"),
                             arc = test::read_screenshot(dir, "arc.png"),
                             flag = test::read_screenshot(dir, "flag.png"),
                             cancelled = test::read_screenshot(dir, "cancelled.png");
  // The plain shot has no dialog and the other has one, so without the mask the dialog itself
  // would count as change.
  EXPECT_GT(changed_pixels(plain, arc, doc, dialog, scale), 200u)
      << "the arc shows on the canvas as the dialog opens";
  EXPECT_GT(changed_pixels(arc, flag, doc, dialog, scale), 200u)
      << "another style and bend show on the canvas";
  EXPECT_EQ(seen["previewing"]["revision"], seen["before"]["revision"]) << "the preview changes no document";
  EXPECT_EQ(seen["cancel"]["ok"], true) << seen["cancel"];
  // No mask here, as neither shot has a dialog open: the area it had covered is compared too.
  EXPECT_EQ(changed_pixels(plain, cancelled, doc, json(), scale), 0u) << "Cancel leaves the text as it was";
  EXPECT_EQ(seen["cancelled"]["history"], seen["before"]["history"]);
  EXPECT_EQ(seen["confirm"]["ok"], true) << seen["confirm"];
  ASSERT_TRUE(seen["after"]["history"].is_array());
  // Counted from before both sessions, so a step left by the cancelled one would show here as an
  // extra entry.
  EXPECT_EQ(seen["after"]["history"].size(), seen["before"]["history"].size() + 1)
      << seen["after"]["history"];
  EXPECT_EQ(seen["after"]["history"].back(), "Warp Text");
}

}  // namespace
}  // namespace qv::app::window_warp_text_test
