// Every tool of the toolbar on the canvas: a drag over a painted layer either runs the tool's command
// or leaves the tool's own record (a crop box, a measurement), or says in the status line why nothing
// was made. No tool drops its gesture in silence.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/engine.hpp"
#include "ui/canvas/gestures/shape_drag.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::tool_commits_test {
namespace {

using Phase = CanvasPointerEvent::Phase;

// What one drag of the tool left: the first command it ran, else the status line's text.
std::string outcome(Tool tool) {
  auto s = testing::painted_editor(120, 90, {0, 0, 120, 90});
  s->ui.active_tool = static_cast<uint8_t>(tool);
  const size_t logged = s->engine.command_log.size();
  handle_canvas_pointer(*s, {Phase::Press, 1, 20, 20}, {});
  handle_canvas_pointer(*s, {Phase::Drag, 1, 40, 35}, {});
  handle_canvas_pointer(*s, {Phase::Drag, 1, 60, 50}, {});
  handle_canvas_pointer(*s, {Phase::Release, 1, 60, 50}, {});
  if (s->engine.command_log.size() > logged) return s->engine.command_log[logged].id;
  if (s->canvas.tools.pending_crop) return "(crop box)";
  return "status: " + s->ui.status_message;
}

TEST(ToolCommits, EveryToolsDragRunsItsCommandOrSaysWhy) {
  // The view tools change no document, the Polygonal Lasso's press is its first corner and the Pen's
  // drag a knot of the path it is drawing: the only drags with nothing to send or say. The Magnetic
  // Lasso's press is its first anchor, and Slice Select says that the page's automatic slice does not move.
  const std::map<std::string, std::string> expected{
      {"Move", "layer.select"},  // the auto-select pick, then the move
      {"RectMarquee", "select.rect"},
      {"EllipseMarquee", "select.rect"},
      {"Lasso", "select.lasso"},
      {"PolygonLasso", "status: "},
      {"MagneticLasso", "status: Magnetic Lasso: click to place anchors, Enter or a double click closes, Backspace takes one back"},
      {"MagicWand", "select.magicWand"},
      {"Crop", "(crop box)"},
      {"Eyedropper", "tools.setColors"},
      {"Ruler", "image.analysis.rulerTool"},
      {"Note", "notes.add"},
      {"Count", "count.add"},
      {"Brush", "paint.stroke"},
      {"Pencil", "paint.pencil"},
      {"Eraser", "paint.stroke"},
      {"BackgroundEraser", "paint.backgroundEraser"},
      {"MagicEraser", "paint.magicEraser"},
      {"Gradient", "gradient.fill.create"},
      {"PaintBucket", "paint.bucket"},
      {"Type", "type.create"},
      {"Hand", "status: "},
      {"Zoom", "status: "},
      {"SpotHealing", "paint.spotHealing"},
      {"Healing", "status: Alt-click to define a source point to clone from"},
      {"CloneStamp", "status: Alt-click to define a source point to clone from"},
      {"HistoryBrush", "paint.historyBrush"},
      {"Blur", "paint.blur"},
      {"Sharpen", "paint.sharpen"},
      {"Smudge", "paint.smudge"},
      {"Dodge", "paint.dodge"},
      {"Burn", "paint.burn"},
      {"Sponge", "paint.sponge"},
      {"QuickSelection", "select.quick"},
      {"ObjectSelection", "select.object"},
      {"Pen", "status: "},  // the drag is a smooth knot of the path in progress, drawn on the canvas
      {"PathSelection", "status: Select a shape, vector mask, or Work Path first"},
      {"Rectangle", "shape.create"},
      {"EllipseShape", "shape.create"},
      {"Triangle", "shape.create"},
      {"Polygon", "shape.create"},
      {"Line", "shape.create"},
      {"CustomShape", "shape.presets.place"},
      {"Slice", "slice.new"},
      {"SliceSelect", "status: Slice 01 is automatic: promote it to move it"},
  };
  ASSERT_EQ(expected.size(), kToolCount);
  for (size_t i = 0; i < kToolCount; ++i) {
    const std::string name(kToolTable[i].name);
    EXPECT_EQ(outcome(static_cast<Tool>(i)), expected.at(name)) << name;
  }
}

// A click, which draws no gradient, no rectangle, no selection and no crop box, and a sample where there
// is no colour: each says what the tool needs instead of leaving the press unanswered.
TEST(ToolCommits, ClicksThatMakeNothingSayWhatTheToolNeeds) {
  struct Case {
    Tool tool;
    double x, y;
    std::string expected;
  };
  const Case cases[] = {
      {Tool::Gradient, 30, 30, "status: Drag to draw a gradient"},
      {Tool::ObjectSelection, 30, 30, "status: Drag a rectangle around the object"},
      {Tool::RectMarquee, 30, 30, "status: Drag to draw a selection"},  // no selection to drop
      {Tool::Lasso, 30, 30, "status: Drag to draw a selection"},
      {Tool::Crop, 30, 30, "status: Drag to draw the crop box"},
      {Tool::PathSelection, 30, 30, "status: Select a shape, vector mask, or Work Path first"},
      {Tool::Eyedropper, 30, 30, "tools.setColors"},
      {Tool::Eyedropper, 100, 70, "status: No color to sample here"},  // a clear pixel
      {Tool::Eyedropper, 500, 30, "status: No color to sample here"},  // off the document
  };
  for (const Case& c : cases) {
    auto s = testing::painted_editor(120, 90, {0, 0, 60, 50});
    s->ui.active_tool = static_cast<uint8_t>(c.tool);
    s->ui.tool_options.gradient_classic = true;
    const size_t logged = s->engine.command_log.size();
    handle_canvas_pointer(*s, {Phase::Press, 1, c.x, c.y}, {});
    handle_canvas_pointer(*s, {Phase::Release, 1, c.x, c.y}, {});
    const std::string got = s->engine.command_log.size() > logged ? s->engine.command_log[logged].id
                                                                  : "status: " + s->ui.status_message;
    EXPECT_EQ(got, c.expected) << kToolTable[static_cast<size_t>(c.tool)].name << " at " << c.x << "," << c.y;
  }
}

// Enter closes a Polygonal Lasso outline: from three corners it selects, with fewer it says why not.
TEST(ToolCommits, APolygonClosedWithFewerThanThreeCornersSaysWhy) {
  for (const size_t corners : {size_t(2), size_t(3)}) {
    auto s = testing::painted_editor(120, 90, {0, 0, 120, 90});
    s->ui.active_tool = static_cast<uint8_t>(Tool::PolygonLasso);
    const size_t logged = s->engine.command_log.size();
    const double at[3][2] = {{20, 20}, {80, 20}, {50, 70}};
    for (size_t i = 0; i < corners; ++i) {
      handle_canvas_pointer(*s, {Phase::Press, 1, at[i][0], at[i][1]}, {});
      handle_canvas_pointer(*s, {Phase::Release, 1, at[i][0], at[i][1]}, {});
    }
    close_polygon_lasso(*s, {});
    EXPECT_TRUE(s->canvas.tools.polygon.empty());
    if (corners == 3) {
      ASSERT_GT(s->engine.command_log.size(), logged);
      EXPECT_EQ(s->engine.command_log[logged].id, "select.lasso");
    } else {
      EXPECT_EQ(s->engine.command_log.size(), logged);
      EXPECT_EQ(s->ui.status_message, "The polygon needs at least three corners: nothing was selected");
    }
  }
}

}  // namespace
}  // namespace qv::ui::tool_commits_test

namespace qv::ui::tool_commits_test {
namespace {

TEST(ToolCommits, PositionsThatAreNoNumberOrFarAwayReachNoTool) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  const std::string_view ignored = "A pointer position outside the range of document positions was ignored";
  struct Case {
    std::array<double, 4> drag;  // press x, y, then drag and release x, y
    bool press_in_range;
  };
  const Case cases[] = {{{kNan, kNan, kNan, kNan}, false},
                        {{1e30, 20, -1e30, 1e30}, false},
                        {{20, 20, 1e30, kNan}, true},
                        {{20, 20, 700000, 20}, true}};
  for (const Case& c : cases) {
    for (size_t i = 0; i < kToolCount; ++i) {
      const std::string name(kToolTable[i].name);
      SCOPED_TRACE(name + " from " + std::to_string(c.drag[0]) + " to " + std::to_string(c.drag[2]));
      auto s = testing::painted_editor(60, 40, {0, 0, 60, 40});
      s->ui.active_tool = static_cast<uint8_t>(i);
      const engine::DocumentPtr before = s->engine.slots[0].document;
      handle_canvas_pointer(*s, {Phase::Press, 1, c.drag[0], c.drag[1]}, {});
      handle_canvas_pointer(*s, {Phase::Drag, 1, c.drag[2], c.drag[3]}, {});
      handle_canvas_pointer(*s, {Phase::Release, 1, c.drag[2], c.drag[3]}, {});
      if (!c.press_in_range) {
        // Nothing started: the document is the same snapshot and the status says why.
        EXPECT_EQ(s->engine.slots[0].document, before);
        EXPECT_EQ(s->ui.status_message, ignored);
        EXPECT_FALSE(s->canvas.tools.stroke);
      } else if (static_cast<Tool>(i) == Tool::Move || is_shape_tool(static_cast<Tool>(i))) {
        // The far samples are dropped: the drag ends where it began, a click that moves or draws nothing.
        EXPECT_EQ(s->engine.slots[0].document, before);
      }
    }
  }
}

}  // namespace
}  // namespace qv::ui::tool_commits_test
