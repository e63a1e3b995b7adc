// The on-canvas gradient editor's model of a fill: only gradients, stops sorted stably by position in
// display colours, and the gradient line in the rectangle.
#include <gtest/gtest.h>

#include "ui/canvas/overlays/gradient_overlay.hpp"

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

// The per-frame form lays a gradient out over whatever the model held: nothing of a longer gradient
// before it survives, and a fill that is no gradient leaves the model as it was.
TEST(GradientOverlay, AReusedModelHoldsOnlyTheNewGradient) {
  GradientLineModel m;
  const vector::Fill many = gradient(vector::GradientStyle::Radial,
                                     {{0.9f, rgb(1, 0, 0)}, {0.1f, rgb(0, 1, 0)}, {0.5f, rgb(0, 0, 1)}, {0.3f, rgb(1, 1, 1)}});
  ASSERT_TRUE(gradient_line_model(many, {0, 0, 200, 100}, m));
  vector::Fill::Gradient two;
  two.stops = {{0.7f, rgb(0, 0, 1)}, {0.7f, rgb(1, 0, 0)}};
  two.reverse = true;
  vector::Fill f;
  f.value = two;
  ASSERT_TRUE(gradient_line_model(f, {0, 0, 200, 100}, m));
  const auto fresh = gradient_line_model(f, {0, 0, 200, 100});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(m.stops, fresh->stops);
  EXPECT_EQ(m.stops[0][3], 1) << "equal positions keep the fill's order";
  EXPECT_TRUE(m.midpoints.empty());
  EXPECT_EQ(m.line, fresh->line);
  EXPECT_TRUE(m.reverse);
  EXPECT_EQ(m.style, vector::GradientStyle::Linear);
  vector::Fill solid;
  solid.value = vector::Fill::Solid{rgb(1, 0, 0)};
  EXPECT_FALSE(gradient_line_model(solid, {0, 0, 200, 100}, m));
  EXPECT_EQ(m.stops, fresh->stops);
}

}  // namespace
}  // namespace qv::ui::gradient_overlay_test
