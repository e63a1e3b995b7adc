// Puppet Warp and Perspective Warp in the real window on SDL's offscreen driver, over the control port:
// Edit › Puppet Warp opens a session, two clicks on the layer place two pins, a drag moves one, and
// Enter makes one "Puppet Warp" step with the content moved on screen; Escape leaves the revision as it
// was. The options bar shows the session's row while it runs, and its density combo rebuilds the mesh.
// Perspective Warp draws a plane in Layout, drags a corner in Warp and commits from the bar.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <cmath>
#include <fstream>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_puppet_warp_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// One red bar on an otherwise empty layer, spanning x 40..200 and y 50..70. The tests' points
// depend on these numbers: y = 60 is its middle line and x = 190 lies ten short of its right end.
doc::Document bar_document() {
  doc::Document d = doc::new_document("Bar", 240, 120, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {40, 50, 200, 70}, std::vector<float>{1, 0, 0, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

void write_document(const fs::path& path) {
  auto saved = io::save_document(bar_document(), "bar.qvdoc");
  // A fatal assertion leaves only this helper, not the test that called it; the caller goes on
  // without the file.
  ASSERT_TRUE(saved);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
}

// Reads at most 64 MiB (64 << 20 bytes). A file that cannot be read and one that cannot be decoded
// both give nullopt, so callers check once.
std::optional<codecs::DecodedImage> decoded(const fs::path& file) {
  auto bytes = base::read_regular_file(file.string(), uint64_t{64} << 20);
  if (!bytes) return std::nullopt;
  auto image = codecs::decode_image_bytes(*bytes);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// The callback only drives the window and records into `seen`; the checks run after the window has
// closed. Snapshots are therefore taken at each stage, since the session's state is gone once
// Enter or Escape ends it.
TEST(WindowPuppetWarp, PinsDragEnterMakeOneStepAndEscapeChangesNothing) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_document(dir.path / "files" / "bar.qvdoc");
  json seen;
  // Optional because the callback can return before they are set, when the canvas has no points to
  // give.
  std::optional<std::array<double, 2>> lifted, left_behind;
  std::vector<std::array<double, 2>> line;  // across the bar, clear of the pins
  double scale = 1;
  std::vector<std::string> faults;
  app::WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "bar.qvdoc"}});
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    // Turns document coordinates into window points. It is fetched once, after the document is
    // open, and reused for each gesture, so nothing in between may zoom or scroll the view.
    const auto points = s.canvas_points();
    if (!points) return false;
    (void)call(c, "ui.set", {{"tool", "Move"}});
    // Lifting the end by 40 takes the bar there from about 50..70 to 10..30, so y = 22 falls
    // inside the moved end and y = 60 well outside it.
    lifted = points->at(190, 22);       // empty before; the bar's right end is dragged up over it
    left_behind = points->at(190, 60);  // red before; the end leaves it

    seen["start"] = call(c, "ui.menu.invoke", {{"command", "edit.puppetWarp"}});
    // Taken before the first pin, so its history length is the count that the finished session
    // must exceed by one.
    const json started = settled(c);
    seen["started"] = started["distort"]["puppet"];
    seen["bar"] = started["widgets"].contains("qv-puppet-mode") && started["widgets"].contains("qv-puppet-commit");
    const size_t steps = started["document"]["history"].size();
    const json revision = started["document"]["revision"];

    // The left pin holds the bar while the right one is dragged. Their order matters: the checks
    // read the right pin as pins[1].
    for (const auto& [x, y] : {std::pair{60.0, 60.0}, std::pair{190.0, 60.0}}) {
      const auto at = points->at(x, y);
      (void)call(c, "ui.click", {{"x", at[0]}, {"y", at[1]}});
    }
    seen["pinned"] = settled(c)["distort"]["puppet"];
    // The mesh over the bar, then without it.
    (void)s.screenshot("mesh.png");
    // Invoked again while the session runs, the command changes the display setting and keeps the
    // session with its pins, which the drag below still relies on.
    seen["hidden"] = call(c, "ui.menu.invoke", {{"command", "edit.puppetWarp"}, {"params", {{"ui", {{"showMesh", false}}}}}});
    (void)s.screenshot("plain.png");
    (void)call(c, "ui.menu.invoke", {{"command", "edit.puppetWarp"}, {"params", {{"ui", {{"showMesh", true}}}}}});
    // 153 samples, one for each x from 44 to 196, on a row five above the pins so their markers do
    // not cover the bar's red.
    for (double x = 44; x <= 196; x += 1) line.push_back(points->at(x, 55));
    // The drag starts exactly on the second pin, so the press takes hold of it, and passes through
    // a midpoint before reaching y = 20.
    const auto from = points->at(190, 60), mid = points->at(190, 40), to = points->at(190, 20);
    (void)call(c, "ui.move", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.press", {{"x", from[0]}, {"y", from[1]}});
    (void)call(c, "ui.move", {{"x", mid[0]}, {"y", mid[1]}});
    (void)call(c, "ui.move", {{"x", to[0]}, {"y", to[1]}});
    (void)call(c, "ui.release", {{"x", to[0]}, {"y", to[1]}});
    // Kept apart from the next snapshot so that pins and vertex counts can be compared across the
    // change of density.
    seen["dragged"] = settled(c)["distort"]["puppet"];
    // More Points from the bar's density combo rebuilds the mesh under the pins.
    if (s.click_widget("qv-puppet-density")) (void)s.click_widget("qv-choice.puppet-density.2");
    seen["denser"] = settled(c)["distort"]["puppet"];

    (void)call(c, "ui.key", {{"key", "Enter"}});
    const json committed = settled(c);
    // The history length goes in beside the one from before the session, with the last step's name
    // and whether the bar's row is still there.
    seen["committed"] = {{"puppet", committed["distort"]["puppet"]},
                         {"steps", committed["document"]["history"].size()},
                         {"before", steps},
                         {"last", committed["document"]["history"].back()},
                         {"bar", committed["widgets"].contains("qv-puppet-mode")}};
    (void)s.screenshot("warped.png");

    // A second session: a pin dragged, then Escape.
    (void)call(c, "ui.menu.invoke", {{"command", "edit.puppetWarp"}});
    // This revision already includes the first warp, so Escape is measured against the committed
    // state and not the opened file.
    const json again = settled(c);
    const json revision_before_escape = again["document"]["revision"];
    // A click places a pin here, then a press on the same spot drags it 30 down, giving Escape a
    // real change to throw away.
    const auto p = points->at(100, 60), q = points->at(100, 90);
    (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}});
    (void)call(c, "ui.press", {{"x", p[0]}, {"y", p[1]}});
    (void)call(c, "ui.move", {{"x", q[0]}, {"y", q[1]}});
    (void)call(c, "ui.release", {{"x", q[0]}, {"y", q[1]}});
    (void)call(c, "ui.key", {{"key", "Escape"}});
    const json escaped = settled(c);
    seen["escaped"] = {{"puppet", escaped["distort"]["puppet"]},
                       {"revision", escaped["document"]["revision"]},
                       {"before", revision_before_escape}};
    (void)revision;
    // The session object dies with the callback, so its faults are moved out to be reported
    // afterwards.
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen;
  EXPECT_EQ(seen["start"]["ok"], true) << seen;
  // Fatal, because the pins, density and vertices read further down mean nothing without a
  // session.
  ASSERT_TRUE(seen["started"].is_object()) << "the menu row opens the session: " << seen;
  EXPECT_EQ(seen["bar"], true) << "the options bar shows the session's row";
  ASSERT_EQ(seen["pinned"]["pins"].size(), 2u) << seen;
  EXPECT_EQ(seen["hidden"]["ok"], true) << seen;
  {
    const auto mesh = decoded(dir.path / "files" / "mesh.png"), plain = decoded(dir.path / "files" / "plain.png");
    ASSERT_TRUE(mesh && plain);
    // A sample counts as crossed when the mesh changes its brightness by more than 20. Pure red
    // has a mean of (255 + 0 + 0) / 3 = 85, so a plain sample lies within 10 of that.
    size_t crossed = 0, red = 0;
    for (const auto& p : line) {
      const double with = test::screenshot_brightness(*mesh, p[0], p[1], scale);
      const double without = test::screenshot_brightness(*plain, p[0], p[1], scale);
      if (std::abs(with - without) > 20) ++crossed;
      if (std::abs(without - 85) < 10) ++red;
    }
    EXPECT_GT(crossed, 3u) << "the mesh's edges cross the bar";
    // With 153 samples the integer bound is 153 * 9 / 10 = 137, so at least 138 must be red; the
    // rest may fall on edges.
    EXPECT_GT(red, line.size() * 9 / 10) << "without the mesh the bar is plain red";
  }
  const json& end = seen["dragged"]["pins"][1];
  // The pin's target follows the pointer to y = 20 while its source stays at 60, where it was
  // placed. The tolerance of 2 allows for rounding between window points and document pixels.
  EXPECT_NEAR(end["dst"][1].get<double>(), 20, 2) << seen;
  EXPECT_NEAR(end["src"][1].get<double>(), 60, 2) << seen;
  EXPECT_EQ(seen["denser"]["density"], "more") << seen;
  EXPECT_GT(seen["denser"]["vertices"].get<size_t>(), seen["dragged"]["vertices"].get<size_t>()) << seen;
  // Compared exactly, without tolerance: rebuilding the mesh must not shift a pin even slightly.
  EXPECT_EQ(seen["denser"]["pins"], seen["dragged"]["pins"]) << "the pins keep their places";
  EXPECT_TRUE(seen["committed"]["puppet"].is_null()) << "Enter ends the session: " << seen;
  EXPECT_EQ(seen["committed"]["bar"], false) << "the tool's options come back";
  // Two pins, a drag and a new density together cost one undo step.
  EXPECT_EQ(seen["committed"]["steps"].get<size_t>(), seen["committed"]["before"].get<size_t>() + 1) << seen;
  EXPECT_EQ(seen["committed"]["last"], "Puppet Warp") << seen;
  ASSERT_TRUE(lifted && left_behind);
  const auto up = test::screenshot_pixel(dir.path / "files" / "warped.png", (*lifted)[0], (*lifted)[1], scale);
  const auto down = test::screenshot_pixel(dir.path / "files" / "warped.png", (*left_behind)[0], (*left_behind)[1], scale);
  ASSERT_TRUE(up && down);
  EXPECT_GE((*up)[0], 200) << "the bar's end is red where it was dragged";
  EXPECT_LE((*up)[1], 60);
  // Green is tested along with red because a light background is also high in red; only high red
  // with low green means the bar.
  EXPECT_FALSE((*down)[0] >= 200 && (*down)[1] <= 60) << "and no longer where it was";
  EXPECT_TRUE(seen["escaped"]["puppet"].is_null()) << seen;
  EXPECT_EQ(seen["escaped"]["revision"], seen["escaped"]["before"]) << "Escape changes nothing: " << seen;
}

// Draws a plane, switches from Layout to Warp, drags one corner and commits with the bar's button
// instead of Enter. Each stage is recorded before the next, as the commit clears the perspective
// state.
TEST(WindowPerspectiveWarp, APlaneDrawnThenWarpedCommitsFromTheBar) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_document(dir.path / "files" / "bar.qvdoc");
  json seen;
  std::vector<std::string> faults;
  app::WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "bar.qvdoc"}});
    const auto points = s.canvas_points();
    if (!points) return false;
    (void)call(c, "ui.set", {{"tool", "Move"}});
    // One drag from a to b with a stop halfway, used both to draw the plane and to pull its
    // corner. From (40, 40) to (200, 80) it passes through (120, 60).
    const auto gesture = [&](std::array<double, 2> a, std::array<double, 2> b) {
      (void)call(c, "ui.move", {{"x", a[0]}, {"y", a[1]}});
      (void)call(c, "ui.press", {{"x", a[0]}, {"y", a[1]}});
      (void)call(c, "ui.move", {{"x", (a[0] + b[0]) / 2}, {"y", (a[1] + b[1]) / 2}});
      (void)call(c, "ui.move", {{"x", b[0]}, {"y", b[1]}});
      (void)call(c, "ui.release", {{"x", b[0]}, {"y", b[1]}});
    };
    seen["start"] = call(c, "ui.menu.invoke", {{"command", "edit.perspectiveWarp"}});
    const json started = settled(c);
    seen["warpButton"] = started["widgets"].contains("qv-perspective-warp");
    const size_t steps = started["document"]["history"].size();
    // The plane covers x 40..200 and y 40..80, the bar's full length with ten to spare above and
    // below it.
    gesture(points->at(40, 40), points->at(200, 80));
    seen["laid"] = settled(c)["distort"]["perspective"];
    (void)s.click_widget("qv-perspective-warp");
    // Only the mode is kept, to show that the button moved the session from "layout" to "warp"
    // before the corner is touched.
    seen["warping"] = settled(c)["distort"]["perspective"]["mode"];
    // Starts where the previous drag ended, on the plane's bottom right corner; in Warp the same
    // gesture moves that corner.
    gesture(points->at(200, 80), points->at(220, 110));
    seen["warped"] = settled(c)["distort"]["perspective"];
    (void)s.click_widget("qv-perspective-commit");
    const json done = settled(c);
    seen["done"] = {{"perspective", done["distort"]["perspective"]},
                    {"steps", done["document"]["history"].size()},
                    {"before", steps}};
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["start"]["ok"], true) << seen;
  EXPECT_EQ(seen["warpButton"], true) << seen;
  ASSERT_EQ(seen["laid"]["planes"].size(), 1u) << seen;
  EXPECT_EQ(seen["laid"]["mode"], "layout");
  EXPECT_EQ(seen["warping"], "warp") << seen;
  // Index 2 is the bottom right corner, the one dragged from (200, 80) to (220, 110).
  const json& corner = seen["warped"]["planes"][0]["dst"][2];
  EXPECT_NEAR(corner[0].get<double>(), 220, 2) << seen;
  EXPECT_NEAR(corner[1].get<double>(), 110, 2) << seen;
  // The source corner must stay at x = 200: the warp comes from the difference between src and
  // dst, so moving both would only lay the plane elsewhere.
  EXPECT_NEAR(seen["warped"]["planes"][0]["src"][2][0].get<double>(), 200, 2) << seen;
  EXPECT_TRUE(seen["done"]["perspective"].is_null()) << seen;
  // Drawing the plane and moving its corner are one step together, counted from before the plane
  // was drawn.
  EXPECT_EQ(seen["done"]["steps"].get<size_t>(), seen["done"]["before"].get<size_t>() + 1) << seen;
}

}  // namespace
}  // namespace qv::app::window_puppet_warp_test
