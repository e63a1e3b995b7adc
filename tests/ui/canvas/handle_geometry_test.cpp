// The shared handle geometry and overlay tint: the gradient bar's hit order, the 45° snap, the Blur
// Gallery pins' screen points, and the mask tint with its curves.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "ui/canvas/gestures/handle_geometry.hpp"
#include "ui/canvas/render/channel_view.hpp"

namespace qv::ui::handle_geometry_test {
namespace {

// Edges, not a size: the bar spans y 10 to 30, so the probes at y 32 to 35 lie below it and y 5
// above.
const CanvasRect kBar{0, 10, 200, 30};

// A hit is a kind and an index: 0 for a stop, 1 for an opacity stop, 2 for a midpoint, and -1 for
// nothing.
TEST(GradientBarHitTest, StopsBelowMidpointsJustBelowOpacityAbove) {
  // Over x 0 to 200 the stops land at 0, 10, 100, 100 and 200.
  const std::vector<float> stops{0.0f, 0.05f, 0.5f, 0.5f, 1.0f};
  const std::vector<float> mids{0.5f};
  const std::vector<GradientBarOpacityStop> opacity{{0.25f, 1}, {0.75f, 0.5f}};
  const auto hit = [&](float x, float y) { return gradient_bar_hit_test({x, y}, kBar, 0, 200, stops, mids, opacity); };
  EXPECT_EQ(hit(4, 34), (GradientBarHit{0, 0})) << "stops 0 and 1 are 10 points apart: the lower index";
  // The midpoint sits halfway between the stops at x 0 and 10, so at 5.
  EXPECT_EQ(hit(5, 32), (GradientBarHit{2, 0})) << "2 points below: a midpoint, never a stop";
  EXPECT_EQ(hit(10, 32), (GradientBarHit{-1, 0}));
  // Only one midpoint is listed, so gap 3 falls back to 0.5: halfway from x 100 to 200 is 150.
  EXPECT_EQ(hit(150, 32), (GradientBarHit{2, 3})) << "past the list: 0.5; the pair at one location has none";
  EXPECT_EQ(hit(100, 35), (GradientBarHit{0, 2}));
  EXPECT_EQ(hit(152, 5), (GradientBarHit{1, 1}));
  EXPECT_EQ(hit(100, 20), (GradientBarHit{-1, 0})) << "on the bar";
}

TEST(SnapGradientEnd, NearestFortyFiveDegreesOrUnchanged) {
  // (10, 9) lies at about 42 degrees and snaps to 45. The end is projected onto the diagonal, (10
  // + 9) / 2 = 9.5; keeping the drag's length would give about 9.51.
  const auto e = snap_gradient_end(true, {0, 0}, {10, 9});
  EXPECT_NEAR(e[0], 9.5, 1e-9);
  EXPECT_NEAR(e[1], 9.5, 1e-9);
  EXPECT_EQ(snap_gradient_end(false, {0, 0}, {10, 9}), (std::array<double, 2>{10, 9}));
  EXPECT_EQ(snap_gradient_end(true, {3, 3}, {3, 3}), (std::array<double, 2>{3, 3}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN never equals itself, so only isnan can show that it passed through.
  EXPECT_TRUE(std::isnan(snap_gradient_end(true, {0, 0}, {nan, 1})[0]));
}

TEST(BlurPins, CentreAndDialHandle) {
  // Document point (50, 25) sits at the middle of the 200 x 100 view. It is also the middle of the
  // 100 x 50 extent, where a pin without parameters goes.
  const CanvasMapping view{{0, 0, 200, 100}, 1, {50, 25}, false};
  const auto c = blur_pin_screen_centre(view, {0, 0}, {100, 50}, nlohmann::json::object());
  EXPECT_FLOAT_EQ(c[0], 100);
  EXPECT_FLOAT_EQ(c[1], 50);
  const auto d = blur_pin_dial_handle("fieldBlur", view, {0, 0}, {100, 50}, nlohmann::json::object());
  ASSERT_TRUE(d);
  // Screen y grows downwards, so the negative angle puts the handle above the pin, 30 points away.
  const double theta = -63.0 * 0.017453292;
  EXPECT_NEAR((*d)[0], 100 + 30 * std::cos(theta), 1e-3);
  EXPECT_NEAR((*d)[1], 50 + 30 * std::sin(theta), 1e-3);
  EXPECT_FALSE(blur_pin_dial_handle("tiltShift", view, {0, 0}, {100, 50}, nlohmann::json::object()));
  const CanvasMapping flipped{{0, 0, 200, 100}, 1, {50, 25}, true};
  // centerX is a fraction of the width: 1 gives document x 100, 50 right of the view's middle,
  // which the flip mirrors from 150 to 50.
  EXPECT_FLOAT_EQ(blur_pin_screen_centre(flipped, {0, 0}, {100, 50}, {{"centerX", 1}, {"centerY", 0.0}})[0], 50);
}

TEST(TintPixelsByMask, OpacityAndCurves) {
  const color::Color red{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1};
  // Both pixels start equal, so any difference afterwards comes from the mask.
  std::vector<std::array<float, 4>> px(2, {0.2f, 0.4f, 0.6f, 0.5f});
  const std::vector<float> mask{1.0f, 0.0f};
  tint_pixels_by_mask(px, mask, red, 0, channel_overlay_curve_selected);
  EXPECT_EQ(px[0], (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f})) << "opacity 0: unchanged";
  tint_pixels_by_mask(px, mask, red, 1, channel_overlay_curve_selected);
  EXPECT_EQ(px[0], (std::array<float, 4>{1, 0, 0, 1})) << "curve 1, opacity 1: the opaque colour";
  EXPECT_EQ(px[1], (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f}));
  // This curve inverts the mask, 1 - 0.25; these values are exact in binary, so plain equality
  // holds.
  EXPECT_EQ(quick_mask_overlay_curve(0.25f), 0.75f);
  EXPECT_EQ(channel_overlay_curve(false, doc::ChannelIndicates::MaskedAreas)(0.25f), 0.75f);
  EXPECT_EQ(channel_overlay_curve(true, doc::ChannelIndicates::MaskedAreas)(0.25f), 0.25f) << "a spot channel";
  EXPECT_EQ(channel_overlay_curve(false, doc::ChannelIndicates::SelectedAreas)(0.25f), 0.25f);
}

}  // namespace
}  // namespace qv::ui::handle_geometry_test
