// The on-canvas gradient editor's model of a fill: only gradients, stops sorted stably by position in
// display colours, and the gradient line in the rectangle.
#include <gtest/gtest.h>

#include "ui/canvas/gradient_overlay.hpp"

namespace qv::ui::gradient_overlay_test {
namespace {

vector::Fill gradient(vector::GradientStyle style, std::vector<vector::ColorStop> stops) {
  vector::Fill::Gradient g;
  g.style = style;
  g.stops = std::move(stops);
  g.midpoints = {0.5f, 0.25f};
  vector::Fill f;
  f.value = g;
  return f;
}

color::Color rgb(float r, float g, float b, float a = 1) { return {raster::ColorMode::Rgb, {r, g, b, 0}, a}; }

TEST(GradientOverlay, StopsLineAndKinds) {
  vector::Fill solid;
  solid.value = vector::Fill::Solid{rgb(1, 0, 0)};
  EXPECT_FALSE(gradient_line_model(solid, {0, 0, 200, 100}));

  const vector::Fill f = gradient(vector::GradientStyle::Linear,
                                  {{0.8f, rgb(1, 0, 0)}, {0.2f, rgb(0, 1, 0, 0.5f)}, {0.5f, rgb(0, 0, 1)}, {0.2f, rgb(1, 1, 1)}});
  const auto m = gradient_line_model(f, {0, 0, 200, 100});
  ASSERT_TRUE(m);
  ASSERT_EQ(m->stops.size(), 4u);
  EXPECT_EQ(m->stops[0], (std::array<float, 5>{0.2f, 0, 1, 0, 0.5f}));
  EXPECT_EQ(m->stops[1], (std::array<float, 5>{0.2f, 1, 1, 1, 1}));  // same position: fill order kept
  EXPECT_EQ(m->stops[2][0], 0.5f);
  EXPECT_EQ(m->stops[3][0], 0.8f);
  EXPECT_EQ(m->midpoints, (std::vector<float>{0.5f, 0.25f}));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(m->line[i], (std::array<float, 4>{0, 50, 200, 50})[i], 1e-3) << i;

  const auto radial = gradient_line_model(gradient(vector::GradientStyle::Radial, {}), {0, 0, 200, 100});
  ASSERT_TRUE(radial);
  EXPECT_TRUE(radial->stops.empty());
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(radial->line[i], (std::array<float, 4>{100, 50, 200, 50})[i], 1e-3) << i;
  // A CMYK stop comes out in display RGB with its own alpha.
  const color::Color ink{raster::ColorMode::Cmyk, {0, 0, 0, 1}, 0.25f};
  const auto cmyk = gradient_line_model(gradient(vector::GradientStyle::Linear, {{0, ink}}), {0, 0, 10, 10});
  ASSERT_TRUE(cmyk);
  EXPECT_LT(cmyk->stops[0][1], 0.5f);
  EXPECT_EQ(cmyk->stops[0][4], 0.25f);
}

}  // namespace
}  // namespace qv::ui::gradient_overlay_test
