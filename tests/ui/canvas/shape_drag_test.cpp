// The shape tools' drags on the canvas: the shape parameters a drag gives with Shift and Alt, the shape
// layer each tool commits as one undo step, the reasons a drag that makes no shape shows, and the live
// preview's outline and colours.
#include "ui/canvas/gestures/shape_drag.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::shape_drag_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;
// Follows a shape tool's drag from two positions to a layer, in three stages that are checked
// separately. shape_params_from_drag turns the positions, keys and options into JSON parameters,
// or nothing when no shape results. Full drags through handle_canvas_pointer then run against a
// real engine, where the document, undo history and command log show what was committed or
// refused. shape_drag_preview gives the outline and colours for the same input without an engine.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Plays a whole gesture with the same keys held throughout: a press, a drag event halfway, one at
// the end, and a release at that end. A position that is no number also makes the halfway point no
// number.
void drag(AppState& s, std::array<double, 2> from, std::array<double, 2> to, PointerModifiers mods = {}) {
  handle_canvas_pointer(s, {Phase::Press, 1, from[0], from[1]}, mods);
  handle_canvas_pointer(s, {Phase::Drag, 1, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2}, mods);
  handle_canvas_pointer(s, {Phase::Drag, 1, to[0], to[1]}, mods);
  handle_canvas_pointer(s, {Phase::Release, 1, to[0], to[1]}, mods);
}

TEST(ShapeDrag, ParametersFollowTheToolShiftAltAndTheOptions) {
  struct Case {
    Tool tool;
    std::array<double, 2> from, to;
    PointerModifiers mods;
    std::optional<json> params;
    ToolOptions options = {};
  };
  // Each of these options changes one field from the defaults, so a case that uses it shows the
  // effect of that field alone.
  ToolOptions rounded;
  rounded.corner_radius = 8;
  ToolOptions no_sides, twelve, thin, star, faint_star, no_star, too_many;
  no_sides.polygon_sides = 0;
  twelve.polygon_sides = 12;
  thin.line_weight = 0.5f;
  star.polygon_star = 50;
  faint_star.polygon_star = 0.25f;
  no_star.polygon_star = kNan;
  too_many.polygon_sides = 500;
  const json rect_50{{"kind", "rect"}, {"rect", {50.0, 20.0, 30.0, 30.0}}};
  // Boxes are built first and their edges rounded afterwards. Without keys, 10.4 to 110.4 becomes
  // 10 to 110, and 20.6 to 70.6 becomes 21 to 71. With Alt the start is the centre, so the left
  // edge is 10.4 - 100 = -89.6, rounded to -90, and the width 200. Shift takes the longer side for
  // both: 30 by -10 becomes 30 by 30, still going up. Triangle ignores the side count, while
  // Polygon raises 0 to 3 and lowers 500 to 100.
  const Case cases[] = {
      {Tool::Rectangle,
       {10.4, 20.6},
       {110.4, 70.6},
       {},
       json{{"kind", "rect"}, {"rect", {10.0, 21.0, 100.0, 50.0}}}},
      {Tool::Rectangle,
       {10.4, 20.6},
       {110.4, 70.6},
       {.alt = true},
       json{{"kind", "rect"}, {"rect", {-90.0, -29.0, 200.0, 100.0}}}},
      // Shift: a square in the drag's direction.
      {Tool::Rectangle,
       {0, 0},
       {30, -10},
       {.shift = true},
       json{{"kind", "rect"}, {"rect", {0.0, -30.0, 30.0, 30.0}}}},
      {Tool::Rectangle, {50, 50}, {80, 40}, {.shift = true}, rect_50},
      // Under a pixel after rounding: nothing; just over: one pixel.
      {Tool::Rectangle, {0, 0}, {0.4, 50}, {}, std::nullopt},
      {Tool::Rectangle, {0, 0}, {0.6, 50}, {}, json{{"kind", "rect"}, {"rect", {0.0, 0.0, 1.0, 50.0}}}},
      {Tool::Rectangle,
       {0, 0},
       {20, 10},
       {},
       json{{"kind", "roundedRect"}, {"rect", {0.0, 0.0, 20.0, 10.0}}, {"radii", {8.0, 8.0, 8.0, 8.0}}},
       rounded},
      {Tool::EllipseShape,
       {50, 50},
       {80, 40},
       {.shift = true},
       json{{"kind", "ellipse"}, {"rect", {50.0, 20.0, 30.0, 30.0}}}},
      {Tool::Triangle,
       {0, 0},
       {20, 10},
       {},
       json{{"kind", "polygon"}, {"rect", {0.0, 0.0, 20.0, 10.0}}, {"sides", 3}},
       twelve},
      {Tool::Polygon,
       {0, 0},
       {20, 10},
       {},
       json{{"kind", "polygon"}, {"rect", {0.0, 0.0, 20.0, 10.0}}, {"sides", 3}},
       no_sides},
      {Tool::Polygon,
       {0, 0},
       {20, 10},
       {},
       json{{"kind", "polygon"}, {"rect", {0.0, 0.0, 20.0, 10.0}}, {"sides", 12}},
       twelve},
      // The star ratio in percent becomes "starRatio" below 100 (at least 1 %); a broken one and a
      // side count past the field's range give the plain polygon of at most 100 sides.
      {Tool::Polygon,
       {0, 0},
       {20, 10},
       {},
       json{{"kind", "polygon"}, {"rect", {0.0, 0.0, 20.0, 10.0}}, {"sides", 5}, {"starRatio", 0.5}},
       star},
      {Tool::Polygon,
       {0, 0},
       {20, 10},
       {},
       json{{"kind", "polygon"}, {"rect", {0.0, 0.0, 20.0, 10.0}}, {"sides", 5}, {"starRatio", 0.01}},
       faint_star},
      {Tool::Polygon,
       {0, 0},
       {20, 10},
       {},
       json{{"kind", "polygon"}, {"rect", {0.0, 0.0, 20.0, 10.0}}, {"sides", 5}},
       no_star},
      {Tool::Polygon,
       {0, 0},
       {20, 10},
       {},
       json{{"kind", "polygon"}, {"rect", {0.0, 0.0, 20.0, 10.0}}, {"sides", 100}},
       too_many},
      // The Line: not rounded, Shift snaps the direction to 45 degrees, the weight is at least a pixel.
      {Tool::Line,
       {0, 0},
       {10, 4},
       {},
       json{{"kind", "line"}, {"from", {0.0, 0.0}}, {"to", {10.0, 4.0}}, {"weight", 1.0}},
       thin},
      {Tool::Line, {0, 0}, {0.9, 0}, {}, std::nullopt},
      // Positions that are no number, or far past any document: nothing.
      {Tool::Rectangle, {0, 0}, {kNan, 50}, {}, std::nullopt},
      {Tool::Rectangle, {0, 0}, {1e30, 1e30}, {}, std::nullopt},
      {Tool::Line, {1e30, 0}, {1e30 + 1e20, 5}, {}, std::nullopt},
      {Tool::EllipseShape,
       {-500000, 0},
       {500000, 10},
       {.alt = true},
       std::nullopt},  // the centre drag doubles it
  };
  for (const Case& c : cases)
    EXPECT_EQ(shape_params_from_drag(c.options, c.tool, c.from, c.to, c.mods), c.params)
        << tool_info(static_cast<uint8_t>(c.tool)).name << " " << c.from[0] << "," << c.from[1] << " → "
        << c.to[0] << "," << c.to[1];
  // A tool that draws no shape gives nothing, even for a drag that is large enough.
  EXPECT_FALSE(shape_params_from_drag({}, Tool::Brush, {0, 0}, {20, 20}, {}));

  // Shift on a line: (10, 4) snaps to 0 degrees at its own length, (10, 9) to 45.
  const auto flat = shape_params_from_drag({}, Tool::Line, {0, 0}, {10, 4}, {.shift = true});
  ASSERT_TRUE(flat);
  // (10, 4) points about 21.8 degrees off the axis, just under the halfway mark of 22.5, so it
  // snaps to 0 and keeps its length of about 10.77. (10, 9) is at about 42 degrees and snaps to
  // 45, where both coordinates are equal.
  EXPECT_NEAR((*flat)["to"][0].get<double>(), std::hypot(10, 4), 1e-9);
  EXPECT_NEAR((*flat)["to"][1].get<double>(), 0, 1e-9);
  // The default line weight; the table above only covers one that is raised to the minimum.
  EXPECT_EQ((*flat)["weight"], 3.0);
  const auto diagonal = shape_params_from_drag({}, Tool::Line, {0, 0}, {10, 9}, {.shift = true});
  ASSERT_TRUE(diagonal);
  EXPECT_NEAR((*diagonal)["to"][0].get<double>(), (*diagonal)["to"][1].get<double>(), 1e-9);
}

TEST(ShapeDrag, EachToolsDragMakesItsShapeLayerAndOneUndoRemovesIt) {
  auto s = testing::painted_editor(200, 120, {0, 0, 8, 8});
  s->ui.tool_options.shape_fill_color = "#ff0000";
  // Six sides for every case, so that Polygon must follow the option while Triangle must still
  // report 3.
  s->ui.tool_options.polygon_sides = 6;
  struct Case {
    Tool tool;
    std::string kind;
  };
  const Case cases[] = {{Tool::Rectangle, "rect"},
                        {Tool::EllipseShape, "ellipse"},
                        {Tool::Triangle, "polygon"},
                        {Tool::Polygon, "polygon"},
                        {Tool::Line, "line"}};
  // The reference is to the slot and not to its document, because an edit may put a new document
  // snapshot into the slot. The layers are therefore read through slot.document again after each
  // drag.
  engine::DocumentSlot& slot = s->engine.slots[0];
  const size_t layers = slot.document->layers.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(tool_info(static_cast<uint8_t>(c.tool)).name));
    s->ui.active_tool = static_cast<uint8_t>(c.tool);
    // Taken anew for each tool, so that the check measures this drag's single step.
    const size_t steps = slot.history.undo.size();
    // With Shift the 30 by -10 drag becomes a 30 by 30 box from 50, 20 to 80, 50, which the
    // Rectangle check below expects.
    drag(*s, {50, 50}, {80, 40}, {.shift = true});
    ASSERT_FALSE(s->ui.status_error) << s->ui.status_message;
    EXPECT_EQ(slot.history.undo.size(), steps + 1);
    ASSERT_EQ(slot.document->layers.size(), layers + 1);
    const engine::CommandLogEntry& created = s->engine.command_log.back();
    ASSERT_EQ(created.id, "shape.create");
    EXPECT_EQ(created.params["fill"], "#ff0000");
    EXPECT_TRUE(created.params["stroke"].is_null());
    // shape.info gets no parameters, so it is the engine's own state after the drag that tells
    // which shape it reports on. This checks the layer that was really made and not only the
    // parameters sent.
    const auto info = engine::execute_command(s->engine, "shape.info", json::object(), false);
    ASSERT_TRUE(info) << info.error().message;
    const json shape = engine::result_value(info);
    EXPECT_EQ(shape["kind"], c.kind) << shape;
    if (c.tool == Tool::Rectangle) {
      EXPECT_EQ(shape["live"]["rect"], (json{50.0, 20.0, 30.0, 30.0}));
    } else if (c.tool == Tool::Polygon) {
      // "live" holds the shape's parameters as the engine keeps them, so the side count is seen to
      // survive the command.
      EXPECT_EQ(shape["live"]["sides"], 6);
    } else if (c.tool == Tool::Triangle) {
      EXPECT_EQ(shape["live"]["sides"], 3);
    }
    // One undo must bring back the starting layer count. It also sets up the next case, since
    // layers is read only once, before the loop.
    ASSERT_TRUE(engine::execute_command(s->engine, "edit.undo", json::object(), false));
    EXPECT_EQ(slot.document->layers.size(), layers);
  }

  // No fill and no stroke are sent as null.
  s->ui.active_tool = static_cast<uint8_t>(Tool::Rectangle);
  // These two switches are separate: the fill is turned off by its flag, the stroke by a width of
  // 0.
  s->ui.tool_options.shape_fill = false;
  s->ui.tool_options.stroke_width = 0;
  drag(*s, {10, 10}, {40, 40});
  EXPECT_TRUE(s->engine.command_log.back().params["fill"].is_null());
  EXPECT_TRUE(s->engine.command_log.back().params["stroke"].is_null());
}

TEST(ShapeDrag, ADragThatMakesNoShapeSaysWhyAndLeavesTheDocumentAlone) {
  auto s = testing::painted_editor(200, 120, {0, 0, 8, 8});
  engine::DocumentSlot& slot = s->engine.slots[0];
  // Kept for the end, where an equal pointer shows that no new snapshot replaced the document. The
  // log's length shows the same for logged commands.
  const engine::DocumentPtr before = slot.document;
  const size_t logged = s->engine.command_log.size();
  struct Case {
    Tool tool;
    std::array<double, 2> from, to;
    std::string_view status;
  };
  const std::string_view tiny = "Drag at least one pixel wide and tall to draw a shape";
  const std::string_view far = "A pointer position outside the range of document positions was ignored";
  // Two different reasons are expected. A finite drag that is too small gets the size message: the
  // ellipse is 60 tall, but its width of 0.3 rounds to 0, and the line is only about 0.7 long. A
  // position that is no number, or is far outside the range, gets the pointer message instead.
  // Custom Shape appears in both groups although it has no outline preview.
  const Case cases[] = {
      {Tool::Rectangle, {30, 30}, {30, 30}, tiny},    {Tool::EllipseShape, {30, 30}, {30.3, 90}, tiny},
      {Tool::Line, {30, 30}, {30.5, 30.5}, tiny},     {Tool::CustomShape, {30, 30}, {30.2, 30.2}, tiny},
      {Tool::Polygon, {30, 30}, {kNan, kNan}, far},   {Tool::Triangle, {1e30, 1e30}, {-1e30, 5}, far},
      {Tool::CustomShape, {0, 0}, {1e30, 1e30}, far},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(tool_info(static_cast<uint8_t>(c.tool)).name));
    // Message and error flag are cleared before each case, so one left over from the previous drag
    // cannot make this one pass.
    s->ui.status_message.clear();
    s->ui.status_error = false;
    s->ui.active_tool = static_cast<uint8_t>(c.tool);
    drag(*s, c.from, c.to);
    EXPECT_TRUE(s->ui.status_error);
    EXPECT_EQ(s->ui.status_message, c.status);
  }
  // Positions in range whose centre drag reaches past it.
  s->ui.status_message.clear();
  // Called directly, without pointer events, with both positions in range. Alt makes -500000 the
  // centre, so the box would reach a million to each side, down to -1500000. That gets a message
  // of its own, because the pointer was never out of range.
  commit_shape_drag(*s, Tool::EllipseShape, {-500000, 0}, {500000, 10}, {.alt = true});
  EXPECT_EQ(s->ui.status_message,
            "The drag lies outside the range of document positions: no shape was drawn");
  EXPECT_EQ(slot.document, before) << "the document is the same snapshot";
  EXPECT_EQ(s->engine.command_log.size(), logged);
}

TEST(ShapeDrag, ThePreviewIsTheShapesOutlineInTheToolsColours) {
  ToolOptions o;
  o.shape_fill_color = "#ff8000";
  o.stroke_width = 0;
  const auto rect = shape_drag_preview(o, Tool::Rectangle, {10, 10}, {40, 30}, {});
  ASSERT_TRUE(rect);
  ASSERT_EQ(rect->outlines.size(), 1u);
  // The outline is compared by its bounding box, so the test does not depend on which corner it
  // starts at, its direction or whether the first point is repeated. The starting values lie far
  // outside the shape, so the first point replaces them all.
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const geom::Point& p : rect->outlines[0]) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  EXPECT_EQ((std::array{x0, y0, x1, y1}), (std::array{10.0, 10.0, 40.0, 30.0}));
  EXPECT_EQ(rect->fill, (std::array<uint8_t, 4>{255, 128, 0, 255}));
  // A stroke width of 0 means no stroke at all, not a stroke without width.
  EXPECT_FALSE(rect->stroke);

  // A fill text that does not read previews black; a stroke shows at its width.
  o.shape_fill_color = "orange";
  o.stroke_width = 4;
  o.shape_stroke_color = "#0000ff";
  const auto ellipse = shape_drag_preview(o, Tool::EllipseShape, {10, 10}, {40, 30}, {});
  ASSERT_TRUE(ellipse);
  // A rectangle needs only its corners, but a curve has to be broken into many short segments to
  // be drawn as an outline. The check asks for more than eight points and leaves the exact number
  // open.
  EXPECT_GT(ellipse->outlines[0].size(), 8u) << "the curve is flattened";
  EXPECT_EQ(ellipse->fill, (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(ellipse->stroke, (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(ellipse->stroke_width, 4);
  o.shape_fill = false;
  // With the fill switched off the line still has a preview; only its fill is empty.
  EXPECT_FALSE(shape_drag_preview(o, Tool::Line, {0, 0}, {30, 0}, {})->fill);

  // No preview for a drag that makes nothing, nor for the Custom Shape tool (its box is outlined).
  EXPECT_FALSE(shape_drag_preview(o, Tool::Rectangle, {10, 10}, {10.2, 30}, {}));
  EXPECT_FALSE(shape_drag_preview(o, Tool::CustomShape, {10, 10}, {40, 30}, {}));
}

}  // namespace
}  // namespace qv::ui::shape_drag_test
