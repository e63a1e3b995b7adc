// The Navigator's zoom presets: which one shows selected, and what a click does to the active view
// (and to no other).
#include <gtest/gtest.h>

#include <vector>

#include "ui/headless_frames.hpp"
#include "ui/panels/navigator/navigator.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::navigator_zoom_test {
namespace {

using testing::BareFrames;

TEST(NavigatorZoom, APresetIsSelectedWithinAThousandth) {
  const struct {
    float zoom, preset;
    bool selected;
  } cases[] = {{1.0004f, 1, true}, {1.002f, 1, false}, {0.9995f, 1, true}, {2, 2, true}, {1, 2, false}};
  for (const auto& c : cases) EXPECT_EQ(zoom_preset_selected(c.zoom, c.preset), c.selected) << c.zoom;
}

TEST(NavigatorZoom, PresetsSetTheActiveViewAndFitWaitsForTheCanvas) {
  std::vector<CanvasView> views(2);
  views[0].zoom = 0.5f;
  views[1].zoom = 0.25f;
  views[1].fit_pending = true;
  BareFrames h;
  const auto draw = [&] { navigator_zoom_row(views[1], views, 1); };
  h.frame(-50, -50, false, draw);
  for (const char* b : {"qv-navigator-zoom.200", "qv-navigator-zoom.100", "qv-navigator-zoom.fit"})
    ASSERT_GT(BareFrames::rect(b).x1, 0) << b;
  // 200 % cancels the pending fit; the other document's view keeps its zoom.
  h.click(BareFrames::middle(BareFrames::rect("qv-navigator-zoom.200")), draw);
  EXPECT_EQ(views[1].zoom, 2.0f);
  EXPECT_FALSE(views[1].fit_pending);
  EXPECT_EQ(views[0].zoom, 0.5f);
  // Fit leaves the zoom to the canvas's next frame.
  h.click(BareFrames::middle(BareFrames::rect("qv-navigator-zoom.fit")), draw);
  EXPECT_TRUE(views[1].fit_pending);
  EXPECT_EQ(views[1].zoom, 2.0f);
  // 100 % at 100 % only clears the fit.
  views[1].zoom = 1.0f;
  h.click(BareFrames::middle(BareFrames::rect("qv-navigator-zoom.100")), draw);
  EXPECT_EQ(views[1].zoom, 1.0f);
  EXPECT_FALSE(views[1].fit_pending);
  // An active index past the views changes nothing.
  const std::vector<CanvasView> before = views;
  const auto stray = [&] { navigator_zoom_row(views[0], views, 5); };
  h.click(BareFrames::middle(BareFrames::rect("qv-navigator-zoom.200")), stray);
  EXPECT_EQ(views[0].zoom, before[0].zoom);
  EXPECT_EQ(views[1].zoom, before[1].zoom);
}

}  // namespace
}  // namespace qv::ui::navigator_zoom_test
