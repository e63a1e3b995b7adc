// The Custom Shape tool's drag on the canvas: the box a drag defines with Shift and Alt, the shape it
// places (a shape layer, one undo step) and what the status line says when the engine refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::custom_shape_drag_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;
using Box = std::optional<std::array<double, 4>>;

void drag(AppState& s, std::array<double, 2> from, std::array<double, 2> to, PointerModifiers release = {}) {
  handle_canvas_pointer(s, {Phase::Press, 1, from[0], from[1]}, {});
  handle_canvas_pointer(s, {Phase::Drag, 1, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2}, {});
  handle_canvas_pointer(s, {Phase::Drag, 1, to[0], to[1]}, release);
  handle_canvas_pointer(s, {Phase::Release, 1, to[0], to[1]}, release);
}

TEST(CustomShapeDrag, TheBoxFollowsShiftAltAndTheShapesProportions) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::array<double, 2> from, to;
    bool shift, alt;
    std::optional<double> aspect;
    Box box;
  };
  const Case cases[] = {
      {{10, 20}, {50, 40}, false, false, 2.0, std::array<double, 4>{10, 20, 40, 20}},
      {{50, 40}, {10, 20}, false, false, std::nullopt, std::array<double, 4>{10, 20, 40, 20}},  // dragged up-left
      // Shift: the box takes the shape's 2:1 along the axis dragged further, towards the pointer.
      {{0, 0}, {30, 40}, true, false, 2.0, std::array<double, 4>{0, 0, 80, 40}},
      {{0, 0}, {100, 10}, true, false, 2.0, std::array<double, 4>{0, 0, 100, 50}},
      {{100, 100}, {70, 90}, true, false, 1.0, std::array<double, 4>{70, 70, 30, 30}},
      {{0, 0}, {30, 40}, true, false, std::nullopt, std::array<double, 4>{0, 0, 40, 40}},  // unknown shape: square
      // Alt: the press is the centre.
      {{50, 50}, {60, 70}, false, true, 1.0, std::array<double, 4>{40, 30, 20, 40}},
      {{50, 50}, {60, 70}, true, true, 0.5, std::array<double, 4>{40, 30, 20, 40}},
      // Under a pixel either way, or no number: nothing.
      {{10, 10}, {10.5, 60}, false, false, 1.0, std::nullopt},
      {{10, 10}, {10, 10}, true, true, 1.0, std::nullopt},
      {{10, 10}, {kNan, 60}, false, false, 1.0, std::nullopt},
      {{10, 10}, {1e308, -1e308}, false, true, 1.0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(custom_shape_drag_box(c.from, c.to, c.shift, c.alt, c.aspect), c.box)
        << c.from[0] << "," << c.from[1] << " → " << c.to[0] << "," << c.to[1] << " shift " << c.shift << " alt " << c.alt;
}

TEST(CustomShapeDrag, ADragPlacesTheCurrentShapeAsOneUndoStep) {
  auto s = testing::painted_editor(400, 300, {0, 0, 8, 8});
  s->ui.active_tool = static_cast<uint8_t>(Tool::CustomShape);
  s->ui.tool_options.shape_fill = true;
  s->ui.tool_options.shape_fill_color = "#ff0000";
  s->ui.tool_options.stroke_width = 0;
  const size_t steps = s->engine.slots[0].history.undo.size();
  const size_t layers = s->engine.slots[0].document->layers.size();
  drag(*s, {100, 50}, {200, 150});
  ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1);
  const doc::Document& d = *s->engine.slots[0].document;
  ASSERT_EQ(d.layers.size(), layers + 1);
  const engine::CommandLogEntry& placed = s->engine.command_log.back();
  ASSERT_EQ(placed.id, "shape.presets.place");
  EXPECT_EQ(placed.params["preset"], "Heart");  // nothing chosen yet
  EXPECT_EQ(placed.params["rect"], (json{100.0, 50.0, 100.0, 100.0}));
  EXPECT_EQ(placed.params["keepAspect"], false);
  EXPECT_EQ(placed.params["fill"], "#ff0000");
  EXPECT_TRUE(placed.params["stroke"].is_null());
  // The new layer is a shape layer named after the shape, and painted inside the box only.
  const auto info = engine::execute_command(s->engine, "shape.info", json::object(), false);
  ASSERT_TRUE(info) << info.error().message;
  const json shape = engine::result_value(info);
  EXPECT_EQ(shape["name"], "Heart");
  ASSERT_TRUE(shape["bounds"].is_array());
  EXPECT_GE(shape["bounds"][0].get<int>(), 99);
  EXPECT_LE(shape["bounds"][0].get<int>() + shape["bounds"][2].get<int>(), 201);
  EXPECT_GE(shape["bounds"][2].get<int>(), 95);
  const auto inside = engine::execute_command(s->engine, "document.pixel", {{"x", 150}, {"y", 100}}, false);
  const auto outside = engine::execute_command(s->engine, "document.pixel", {{"x", 250}, {"y", 100}}, false);
  ASSERT_TRUE(inside && outside);
  EXPECT_GT(engine::result_value(inside)[0].get<double>(), 0.9);
  EXPECT_LT(engine::result_value(inside)[1].get<double>(), 0.1);
  EXPECT_LT(engine::result_value(outside)[3].get<double>(), 0.1);

  // Shift keeps the shape's proportions; a click places nothing.
  s->preset_panels.current_shape = "Heart";
  drag(*s, {10, 10}, {60, 20}, {.shift = true});
  EXPECT_EQ(s->engine.command_log.back().params["keepAspect"], true);
  const size_t logged = s->engine.command_log.size();
  drag(*s, {30, 30}, {30.2, 30.2});
  EXPECT_EQ(s->engine.command_log.size(), logged);
}

TEST(CustomShapeDrag, RefusalsShowTheEnginesTextOrSayTheShapeIsGone) {
  auto s = testing::painted_editor(400, 300, {0, 0, 8, 8});
  s->ui.active_tool = static_cast<uint8_t>(Tool::CustomShape);
  const size_t layers = s->engine.slots[0].document->layers.size();
  // A shape deleted after it was picked.
  s->preset_panels.current_shape = "Gone";
  drag(*s, {10, 10}, {60, 60});
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->ui.status_message, "No custom shape \"Gone\": pick one in the options bar or Window \u203a Shapes");
  // A shape that exists, refused by the engine (a box under a pixel): its own text.
  s->preset_panels.current_shape = "Heart";
  place_custom_shape(*s, {0, 0, 0.5, 0.5}, false, json(), json());
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->ui.status_message.find("No custom shape"), std::string::npos);
  EXPECT_FALSE(s->ui.status_message.empty());
  EXPECT_EQ(s->engine.slots[0].document->layers.size(), layers);
}

TEST(CustomShapeDrag, TheToolsFillAndStrokeAsTheShapeCommandsTakeThem) {
  ToolOptions o;
  o.shape_fill = false;
  EXPECT_TRUE(shape_tool_fill(o).is_null());
  o.shape_fill = true;
  o.shape_fill_color = "#123456";
  EXPECT_EQ(shape_tool_fill(o), "#123456");
  o.stroke_width = 0;
  EXPECT_TRUE(shape_tool_stroke(o).is_null());
  o.stroke_width = 3;
  o.shape_stroke_color = "#ffffff";
  EXPECT_EQ(shape_tool_stroke(o), (json{{"width", 3.0}, {"color", "#ffffff"}}));
  o.stroke_width = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(shape_tool_stroke(o)["width"].is_null());
}

}  // namespace
}  // namespace qv::ui::custom_shape_drag_test
