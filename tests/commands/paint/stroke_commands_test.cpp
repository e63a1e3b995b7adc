// "paint.stroke" and "paint.pencil": what they paint, their undo steps and damage, and that a live
// stroke shows exactly what the command then paints.
#include "commands/paint/stroke_commands.hpp"

#include <gtest/gtest.h>

#include "commands/paint/live_stroke.hpp"
#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::stroke_commands_test {
namespace {

using namespace engine;

using nlohmann::json;
using testing::document_with;
using testing::layer_id;

constexpr float kGrey = 128 / 255.0f;  // 0.5 as an 8-bit layer stores it

Engine engine_with_grey_layer() {
  Engine e = commands::new_full_engine();
  doc::Document d = document_with({"A"}, 0);
  const doc::LayerId a = layer_id(d, "A");
  auto& s = std::get<raster::Surface>(doc::find_layer(d, a)->content);
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 512, 256}, std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = a;
  return e;
}

const raster::Surface& layer_a(const Engine& e) {
  const doc::Document& d = *active_slot(e)->document;
  return std::get<raster::Surface>(doc::find_layer(d, layer_id(d, "A"))->content);
}

std::array<float, 4> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(s, x, y, v);
  return v;
}

TEST(StrokeCommand, PaintsCommitsAndReportsTheDamage) {
  Engine e = engine_with_grey_layer();
  const json params = {{"points", {{10, 20}, "text", {5}, {{"x", 40}, {"y", 20}}}},
                       {"color", "#ff0000"},
                       {"size", 8},
                       {"hardness", 1}};
  CommandResult r = execute_command(e, "paint.stroke", params, false);
  ASSERT_TRUE(r) << r.error().text();
  // Dabs of radius 4 from x = 10 to just short of 40 on row 20: rectangle {5, 15, 45, 26}.
  EXPECT_EQ(result_value(r), (json{{"damage", {5, 15, 40, 11}}}));
  EXPECT_EQ(active_slot(e)->dirty_region, (geom::Rect{5, 15, 45, 26}));
  EXPECT_EQ(pixel(layer_a(e), 25, 20), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(pixel(layer_a(e), 25, 30), (std::array<float, 4>{kGrey, kGrey, kGrey, 1}));
  ASSERT_EQ(active_slot(e)->history.undo.size(), 1u);
  EXPECT_EQ(active_slot(e)->history.current_label, "Brush Tool");
  EXPECT_EQ(e.command_log.size(), 1u);

  // Erasing ignores the blend mode and is labelled as the eraser.
  r = execute_command(e, "paint.stroke", {{"points", {{100, 100}}}, {"erase", true}, {"mode", "multiply"}},
                      false);
  ASSERT_TRUE(r);
  EXPECT_EQ(active_slot(e)->history.current_label, "Eraser");
  EXPECT_EQ(pixel(layer_a(e), 100, 100)[3], 0.0f);

  // Two strokes with one coalesce key make one undo step.
  const size_t steps = active_slot(e)->history.undo.size();
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(
        execute_command(e, "paint.stroke", {{"points", {{200, 50 + 10 * i}}}, {"coalesce", "drag"}}, false));
  EXPECT_EQ(active_slot(e)->history.undo.size(), steps + 1);

  // A failing stroke changes nothing.
  const DocumentPtr before = active_slot(e)->document;
  r = execute_command(e, "paint.stroke", {{"points", {{1, 1}}}, {"target", "quickMask"}}, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "not in Quick Mask mode");
  EXPECT_EQ(active_slot(e)->document, before);
}

TEST(StrokeCommand, ALiveStrokeKeepsToTheTargetedComponentLikeTheCommand) {
  Engine e = engine_with_grey_layer();
  active_slot(e)->channel_view.target_channel = {ChannelTarget::Kind::Component, 2};  // blue only
  const json params = {{"points", {{20.5, 30.5}, {120, 60}}}, {"size", 20}, {"color", "#ff0000"}};
  auto live = begin_live_stroke(e, "paint.stroke", params);
  ASSERT_TRUE(live) << live.error().text();
  ASSERT_TRUE(execute_command(e, "paint.stroke", params, false));
  const doc::Document& shown = *live->document;
  const raster::Surface& preview =
      std::get<raster::Surface>(doc::find_layer(shown, layer_id(shown, "A"))->content);
  EXPECT_EQ(pixel(layer_a(e), 60, 40), (std::array<float, 4>{kGrey, kGrey, 0, 1}));
  EXPECT_EQ(*raster::read_region(preview, {0, 0, 512, 256}),
            *raster::read_region(layer_a(e), {0, 0, 512, 256}));
}

TEST(StrokeCommand, StrokesAreRasterisedOnTheCanvasOnly) {
  // The largest brush across the whole coordinate range costs no more than the 512 x 256 canvas.
  Engine e = engine_with_grey_layer();
  CommandResult r = execute_command(e, "paint.stroke",
                                    {{"points", {{-1000000, 100}, {1000000, 100}}},
                                     {"size", 5000},
                                     {"spacing", 0.01},
                                     {"color", "#00ff00"}},
                                    false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"damage", {0, 0, 512, 256}}}));
  EXPECT_EQ(pixel(layer_a(e), 511, 255), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_TRUE(raster::layer_tiles_bounds(layer_a(e)).x1 <= 512);

  // A stroke wholly off the canvas paints nothing and damages nothing.
  r = execute_command(e, "paint.stroke", {{"points", {{-900, -900}, {-800, -700}}}}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(result_value(r), (json{{"damage", {0, 0, 0, 0}}}));
}

TEST(StrokeCommand, PencilHardnessAndAutoErase) {
  Engine e = engine_with_grey_layer();
  e.tool_settings.settings.hardness = 0.2f;
  e.foreground_color = {0.5f, 0.5f, 0.5f, 1};  // the layer's own grey: auto-erase paints the background
  e.background_color = {0, 0, 1, 1};
  CommandResult r =
      paint_pencil_command(e, {{"points", {{10.5, 10.5}, {30.5, 10.5}}}, {"autoErase", true}, {"size", 3}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(active_slot(e)->history.current_label, "Pencil");
  EXPECT_EQ(pixel(layer_a(e), 20, 10), (std::array<float, 4>{0, 0, 1, 1}));
  // Hardness 1 and an aliased tip: a pixel is either untouched or fully painted.
  for (int32_t y = 7; y < 15; ++y) {
    const auto v = pixel(layer_a(e), 20, y);
    EXPECT_TRUE(v == (std::array<float, 4>{0, 0, 1, 1}) ||
                v == (std::array<float, 4>{kGrey, kGrey, kGrey, 1}))
        << y;
  }
  // Without autoErase the stroke colour is painted, here over the blue line.
  ASSERT_TRUE(paint_pencil_command(e, {{"points", {{10.5, 10.5}, {30.5, 10.5}}}, {"size", 3}}));
  EXPECT_EQ(pixel(layer_a(e), 20, 10), (std::array<float, 4>{kGrey, kGrey, kGrey, 1}));
}

TEST(StrokeCommand, ALiveStrokeShowsWhatTheCommandPaints) {
  for (const auto& [id, command] :
       {std::pair{"paint.stroke", &paint_stroke_command}, std::pair{"paint.pencil", &paint_pencil_command}}) {
    Engine e = engine_with_grey_layer();
    // A sampled tip, a dual brush and colour dynamics too: the preview of the stroke's end must carry
    // them all.
    paint::BrushSettings& brush = e.tool_settings.settings;
    brush.dual_brush.enabled = true;
    brush.dual_brush.size = 12;
    brush.dual_brush.scatter = 1;
    brush.color_dynamics.enabled = true;
    brush.color_dynamics.hue_jitter = 0.5f;
    brush.tip.sampled = std::make_shared<const paint::GrayTile>(
        paint::GrayTile{3, 3, {0, 30000, 0, 30000, 65535, 30000, 0, 30000, 0}});
    brush.dual_brush.tip = brush.tip;
    json params = {{"points", {{20.5, 30.5, 0.7}, {90, 60, 1, 0, 0, 0, 16}, {200, 40, 0.4, 0, 0, 0, 32}}},
                   {"smoothing", 0.6},
                   {"size", 30},
                   {"hardness", 0.3},
                   {"color", {0.1, 0.7, 0.2}}};
    auto live = begin_live_stroke(e, id, params);
    ASSERT_TRUE(live) << live.error().text();
    ASSERT_TRUE(command(e, params));
    const doc::Document& shown = *live->document;
    const raster::Surface& preview =
        std::get<raster::Surface>(doc::find_layer(shown, layer_id(shown, "A"))->content);
    EXPECT_EQ(*raster::read_region(preview, {0, 0, 512, 256}),
              *raster::read_region(layer_a(e), {0, 0, 512, 256}))
        << id;
  }
}

}  // namespace
}  // namespace qv::commands::stroke_commands_test
