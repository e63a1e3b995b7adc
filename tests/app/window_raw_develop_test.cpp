// Raw Develop in the window on SDL's offscreen driver, driven through the control port: the Filter
// menu row opens the full-window editor, a setting sent with "ui" changes its preview on screen, Y
// switches to the before picture, and "commit" applies the development as one step and closes it.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_raw_develop_test {
namespace {

using nlohmann::json;
using test::call;

// How many pixels inside the rectangle (points, scaled by `ppp`) differ between two screenshots.
size_t differing_pixels(const codecs::DecodedImage& a, const codecs::DecodedImage& b, const json& rect, double ppp) {
  // Sizes that differ, or a rectangle that is not four numbers long, count as no difference. A
  // caller expecting many changed pixels then fails, and the loops below never read with bounds
  // that fit only one picture.
  if (a.width != b.width || a.height != b.height || !rect.is_array() || rect.size() != 4) return 0;
  const auto at = [&](size_t i, uint32_t limit) {
    // Clamping comes before the cast because converting a negative or too large double to uint32_t
    // is undefined. It also keeps the loops inside the picture: with ppp 2 and a width of 1000, a
    // left edge of -3 becomes 0 and a right edge of 600 becomes 1000.
    return static_cast<uint32_t>(std::clamp(rect[i].get<double>() * ppp, 0.0, static_cast<double>(limit)));
  };
  const uint32_t x0 = at(0, a.width), y0 = at(1, a.height), x1 = at(2, a.width), y1 = at(3, a.height);
  size_t n = 0;
  const uint32_t px = a.pixel_bytes();
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const size_t o = y * a.row_bytes() + size_t{x} * px;
      // A pixel counts once if any of its first three bytes differs; a fourth byte is ignored.
      // Both pictures are read at offsets computed from a, so they need the same pixel layout.
      n += !std::equal(a.pixels.begin() + o, a.pixels.begin() + o + 3, b.pixels.begin() + o);
    }
  return n;
}

// The callback only gathers answers into seen, and the checks follow once the run has returned:
// gtest's ASSERT macros return void, so they cannot stand in a lambda that returns bool. The
// directory is declared outside because the screenshots are read from it afterwards.
TEST(WindowRawDevelop, MenuOpensSetPreviewsYShowsBeforeCommitApplies) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // Talks to the editor through its own command, with the request under "ui"; the menu call
    // below has to open the editor first.
    const auto raw = [&](json ui) {
      return call(c, "engine.execute", {{"command", "filter.cameraRaw"}, {"params", {{"ui", std::move(ui)}}}});
    };
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 300}, {"height", 200}}}});
    // A mid-grey canvas, so a change of exposure shows.
    seen["fill"] = call(c, "engine.execute",
                        {{"command", "edit.fill"}, {"params", {{"contents", "color"}, {"color", "#606060"}}}});
    seen["open"] = call(c, "ui.menu.invoke", {{"command", "filter.cameraRaw"}});
    // The answer is kept as well as the picture: its widget rectangles and pixelsPerPoint later
    // locate the preview in both screenshots.
    seen["neutral"] = s.screenshot("neutral.png");
    seen["set"] = raw({{"set", {{"exposure", 2}}}});
    seen["bright"] = s.screenshot("bright.png");
    (void)call(c, "ui.key", {{"key", "y"}});
    (void)test::settled(c);
    // An empty "ui" object sets nothing and just returns the editor's state. It is sent between
    // the two Y presses, so "before" must read true here.
    seen["status"] = raw(json::object());
    (void)call(c, "ui.key", {{"key", "y"}});
    seen["commit"] = raw({{"commit", true}});
    // If the button never goes away, the last inspection still contains it and the check at the
    // end of the test fails.
    seen["after"] = s.inspect_until([](const json& j) { return !j["widgets"].contains("cameraRaw.ok"); });
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["fill"]["ok"], true) << seen["fill"];
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  EXPECT_EQ(seen["open"]["result"]["proxy"], json::array({300, 200}));
  const json& widgets = seen["neutral"]["widgets"];
  ASSERT_TRUE(widgets.contains("cameraRaw.preview")) << widgets;
  EXPECT_TRUE(widgets.contains("cameraRaw.ok"));
  EXPECT_TRUE(widgets.contains("cameraRaw.exposure"));
  ASSERT_EQ(seen["set"]["ok"], true) << seen["set"];
  EXPECT_EQ(seen["set"]["result"]["params"]["exposure"], 2.0);
  const double ppp = seen["neutral"]["window"]["pixelsPerPoint"].get<double>();
  const codecs::DecodedImage neutral = test::read_screenshot(dir, "neutral.png");
  const codecs::DecodedImage bright = test::read_screenshot(dir, "bright.png");
  // The zero returned for unusable input fails here too, so a missing preview cannot pass as a
  // change.
  EXPECT_GT(differing_pixels(neutral, bright, widgets["cameraRaw.preview"], ppp), 5000u);
  EXPECT_EQ(seen["status"]["result"]["before"], true) << seen["status"];
  ASSERT_EQ(seen["commit"]["ok"], true) << seen["commit"];
  EXPECT_EQ(seen["commit"]["result"]["identity"], false) << seen["commit"];
  EXPECT_FALSE(seen["after"]["widgets"].contains("cameraRaw.ok"));
}

TEST(WindowRawDevelop, APointOnTheCurveGraphBrightensThePreview) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 300}, {"height", 200}}}});
    (void)call(c, "engine.execute",
               {{"command", "edit.fill"}, {"params", {{"contents", "color"}, {"color", "#606060"}}}});
    seen["open"] = call(c, "ui.menu.invoke", {{"command", "filter.cameraRaw"}});
    s.click_widget("cameraRaw.tab.Curve");
    // Read after the switch to the Curve tab, and checked below, since indexing a missing
    // rectangle as an array would fail.
    const json graph = s.widget_rect("cameraRaw.pointCurve");
    seen["flat"] = s.screenshot("flat.png");
    if (graph.is_array()) {
      // Halfway across, a third down: a point that lifts the midtones.
      const double x = (graph[0].get<double>() + graph[2].get<double>()) / 2;
      // Screen y grows downwards, so a third down means an output of about 2/3 for an input of
      // 1/2, above the straight diagonal. For a graph from (100, 200) to (400, 500) the click
      // lands at (250, 300).
      const double y = graph[1].get<double>() + (graph[3].get<double>() - graph[1].get<double>()) / 3;
      (void)call(c, "ui.click", {{"x", x}, {"y", y}});
    }
    seen["lifted"] = s.screenshot("lifted.png");
    // Reads the curve back without changing it, while the editor is still open.
    seen["status"] = call(c, "engine.execute", {{"command", "filter.cameraRaw"}, {"params", {{"ui", json::object()}}}});
    s.click_widget("cameraRaw.tab.Effects");
    seen["effects"] = s.inspect_until([](const json& j) { return j["widgets"].contains("cameraRaw.vignetteStyle"); });
    (void)call(c, "engine.execute", {{"command", "filter.cameraRaw"}, {"params", {{"ui", {{"cancel", true}}}}}});
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  const json& widgets = seen["flat"]["widgets"];
  for (const char* id : {"cameraRaw.curveSplitShadows", "cameraRaw.curveSplitHighlights", "cameraRaw.pointCurve"})
    EXPECT_TRUE(widgets.contains(id)) << id;
  ASSERT_EQ(seen["status"]["ok"], true) << seen["status"];
  // A straight curve needs just its two ends, so a third point shows that the click was taken.
  EXPECT_GE(seen["status"]["result"]["params"]["pointCurve"].size(), 3u) << seen["status"];
  const double ppp = seen["flat"]["window"]["pixelsPerPoint"].get<double>();
  const codecs::DecodedImage flat = test::read_screenshot(dir, "flat.png");
  const codecs::DecodedImage lifted = test::read_screenshot(dir, "lifted.png");
  EXPECT_GT(differing_pixels(flat, lifted, widgets["cameraRaw.preview"], ppp), 5000u);
  EXPECT_TRUE(seen["effects"]["widgets"].contains("cameraRaw.seed"));
}

}  // namespace
}  // namespace qv::app::window_raw_develop_test
