// "paint.gradient": positions of the five styles, stop sources, dither, opacity and the selection.
#include "commands/paint/gradient_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "edit/gradients/gradient_paint.hpp"
#include "edit/gradients/gradient_presets.hpp"
#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::gradient_commands_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::run;

// A 100 x 4 opaque white layer: one column per percent of the gradient line, and a white base that
// makes blending and opacity easy to read from one channel.
doc::Document white_document() {
  doc::Document d = doc::new_document("G", 100, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  const float white[4] = {1, 1, 1, 1};
  (void)raster::fill_region(s, {0, 0, 100, 4}, white);
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// Reads the red channel alone, which is enough because the gradients here run between black and
// white or black and red. Row 1 is used by default, as the horizontal line makes the rows alike
// without dither.
int red_byte(const Engine& e, int32_t x, int32_t y = 1) {
  std::array<float, 4> v{};
  raster::sample_pixel(std::get<raster::Surface>(e.slots[0].document->layers[0].content), x, y, v);
  return static_cast<int>(std::lround(v[0] * 255));
}

// Adds a horizontal line across the full width to the options, so column x has its pixel centre at
// position (x + 0.5) / 100.
json line(json extra = json::object()) {
  extra["from"] = {0, 0};
  extra["to"] = {100, 0};
  return extra;
}

TEST(PaintGradientTest, UnditheredColumnsOfBlackToWhite) {
  Engine e = testing::engine_with(white_document());
  // With no stops or preset given, the gradient runs from the foreground to the background colour.
  e.foreground_color = {0, 0, 0, 1};
  e.background_color = {1, 1, 1, 1};
  auto r = run(e, "paint.gradient", line({{"dither", false}}));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(result_value(r).is_null());
  // Position is taken at the pixel centre: column 0 gives 0.005 * 255 = 1.3, column 50 gives 0.505
  // * 255 = 128.8 and column 99 gives 0.995 * 255 = 253.7, which round to 1, 129 and 254.
  EXPECT_EQ(red_byte(e, 0), 1);
  EXPECT_EQ(red_byte(e, 50), 129);
  EXPECT_EQ(red_byte(e, 99), 254);
  EXPECT_EQ(e.slots[0].history.current_label, "Gradient");
}

TEST(PaintGradientTest, StopSourcesAndOptions) {
  struct Case {
    json params;
    std::array<int, 3> columns;  // red at 0, 50, 99
  };
  // An explicit "colors" list wins over "gradient", so the unknown name "nope" is not reported.
  // Reversing turns position 0.505 into 0.495, and 0.495 * 255 = 126.2 gives 126. Multiplying
  // white by black gives 0, and at 50 % opacity that leaves 127.5, stored as 128.
  const Case cases[] = {
      {line({{"dither", false}, {"colors", {"#ff0000"}}}), {255, 255, 255}},
      {line({{"dither", false}, {"colors", {"#000000", "#ff0000"}}, {"gradient", "nope"}}), {1, 129, 254}},
      {line({{"dither", false}, {"stops", {{0, "#ff0000"}, {1, "#000000"}}}}), {254, 126, 1}},
      // A preset name is trimmed of any Unicode white space (here a no-break and an em space).
      {line({{"dither", false}, {"gradient", "\u00a0Black, White\u2003"}}), {1, 129, 254}},
      {line({{"dither", false}, {"reverse", true}}), {254, 126, 1}},
      {line({{"dither", false}, {"style", "Radial"}}), {1, 129, 254}},  // not a style: linear
      {line({{"dither", false}, {"opacity", 0}}), {255, 255, 255}},
      {line({{"dither", false}, {"colors", {"#000000", "#000000"}}, {"mode", "multiply"}, {"opacity", 50}}),
       {128, 128, 128}},
  };
  for (const Case& c : cases) {
    Engine e = testing::engine_with(white_document());
    auto r = run(e, "paint.gradient", c.params);
    ASSERT_TRUE(r) << c.params.dump() << ": " << r.error().text();
    EXPECT_EQ((std::array<int, 3>{red_byte(e, 0), red_byte(e, 50), red_byte(e, 99)}), c.columns) << c.params.dump();
    // Each case records a step, even the one with opacity 0 that leaves the pixels unchanged.
    EXPECT_EQ(e.slots[0].history.undo.size(), 1u);
  }
}

TEST(PaintGradientTest, OpacityAboveFullStoresNoAlphaAboveOne) {
  // Over a transparent float layer, 250 % must not store alpha 2.5.
  doc::Document d = doc::new_document("G", 8, 2, raster::ColorMode::Rgb, raster::SampleType::F32);
  // A float layer is needed here, because an 8-bit one cannot hold a value above 1 and would hide
  // the problem.
  d.layers.push_back(doc::new_layer("L", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true})));
  Engine e = testing::engine_with(std::move(d));
  // The opacity is cut to 100 % before it meets the 60 % transparency stops, giving 0.6. Applied
  // as it stands, 2.5 * 0.6 would give 1.5.
  ASSERT_TRUE(run(e, "paint.gradient", {{"from", {0, 0}}, {"to", {8, 0}}, {"opacity", 250},
                                        {"transparency", {{0, 60}, {1, 60}}}}));
  std::array<float, 4> v{};
  raster::sample_pixel(std::get<raster::Surface>(e.slots[0].document->layers[0].content), 3, 1, v);
  EXPECT_LE(v[3], 1.0f);
  EXPECT_NEAR(v[3], 0.6f, 1e-5f);
}

TEST(PaintGradientTest, Errors) {
  // A point with a non-numeric coordinate counts as missing. The preset name is trimmed before it
  // is echoed, and the short colour form "#0f0" is not accepted.
  const std::pair<json, std::string> cases[] = {
      {json::object(), "missing from"},
      {{{"from", {1, "2"}}, {"to", {0, 0}}}, "missing from"},
      {{{"from", {1, 2}}}, "missing to"},
      {line({{"gradient", " Nope "}}), "no gradient preset \"Nope\""},
      {line({{"stops", {"#000000"}}}), "a gradient needs at least 2 colour stops"},
      {line({{"stops", {"#000000", "#0f0"}}}), "bad stop colour `#0f0`"},
      {line({{"transparency", 5}}), "`transparency` is [[location, opacity %], …]"},
  };
  for (const auto& [params, message] : cases) {
    Engine e = testing::engine_with(white_document());
    auto r = run(e, "paint.gradient", params);
    ASSERT_FALSE(r) << params.dump();
    // Compares the whole text, so the prefix that names the command is pinned too.
    EXPECT_EQ(r.error().text(), "invalid parameters for `paint.gradient`: " + message);
    EXPECT_TRUE(e.slots[0].history.undo.empty());
  }
}

TEST(GradientPaintTest, StylePositionsWhenThePointsMeet) {
  // Start and end are the same point, so the line has zero length and no direction to project
  // onto.
  edit::GradientPaint g{5, 5, 5, 5};
  for (auto style : {vector::GradientStyle::Linear, vector::GradientStyle::Reflected, vector::GradientStyle::Diamond,
                     vector::GradientStyle::Angle}) {
    g.style = style;
    // These styles fall back to position 0, the first colour, instead of dividing by the zero
    // length.
    EXPECT_EQ(edit::gradient_paint_t(g, 7.5f, 2.5f), 0.0f) << int(style);
  }
  g.style = vector::GradientStyle::Radial;
  // With a radius of zero, a point away from the centre already lies past the end, so the radial
  // style gives the last colour.
  EXPECT_EQ(edit::gradient_paint_t(g, 7.5f, 2.5f), 1.0f);
  // Dither stays within half an 8-bit step.
  for (int32_t x = 0; x < 300; ++x) EXPECT_LE(std::abs(edit::gradient_dither(x, 7 * x)), 0.5f / 255.0f);
}

TEST(GradientPresetTest, TransparencyFoldsIntoFiveStops) {
  auto p = edit::gradient_from_params("x", {{"stops", {"#000000", "#ffffff"}}, {"transparency", {{0, 100}, {1, 0}}}},
                                      "t");
  ASSERT_TRUE(p);
  // Colour and transparency stops are merged into one list of RGBA stops, sampled at each quarter
  // of the line.
  const auto stops = edit::realize_gradient(*p, {0, 0, 0, 1}, {1, 1, 1, 1});
  ASSERT_EQ(stops.size(), 5u);
  // At i = 1 the location is 0.25, the grey level 0.25 and the alpha 0.75. The colour is not
  // multiplied by the alpha, which would give 0.1875.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(stops[i].location, 0.25f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(stops[i].rgba[0], 0.25f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(stops[i].rgba[3], 1.0f - 0.25f * static_cast<float>(i));
  }
}

}  // namespace
}  // namespace qv::commands::gradient_commands_test
