// The on-canvas brush resize: the size and hardness a drag asks for, which presses start it, the
// commands of one gesture under one coalesce key, the gesture ended when its release was lost, and the
// disc the overlay paints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/canvas/gestures/brush_resize.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::brush_resize_test {
namespace {

// Checks how a drag turns into brush size and hardness, first through the pure value function and
// then through the pointer handlers on a painted editor. Events enter at three depths: whole
// canvas pointer events, the resize handler called directly with phase 0, 1 or 2 for press, drag
// and release, and per-frame button states. The tests share the gesture's mode, where 0 and 1 tell
// the two ways of starting apart and 2 means it has ended, and the engine's brush settings that it
// writes. A press must come before any drag or release is consumed.
BrushResizeGesture from(double x, double y, float size, float hardness) {
  BrushResizeGesture g;
  g.mode = 0;
  g.start = {x, y};
  g.start_size = size;
  g.start_hardness = hardness;
  return g;
}

TEST(BrushResize, SizeFollowsTheDiscsEdgeAndHardnessTwoHundredPoints) {
  struct Case { double x, y, zoom; bool mirrored; float size, hardness; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // From size 20, moving x from 20 to 30 adds twice the distance and gives 40; mirrored, the same
  // move shrinks it to the floor of 1. Moving y by 50 at zoom 2 is 100 points, half of the 200
  // that span the hardness range, so 0.5 becomes 1.0. Sizes stop at 1 and 5000, and a NaN position
  // keeps the starting values.
  for (const Case c : {Case{30, 20, 1, false, 40, 0.5f}, Case{5, 20, 1, false, 1, 0.5f}, Case{20, 70, 2, false, 20, 1.0f},
                       Case{20, 45, 2, false, 20, 0.75f}, Case{30, 20, 1, true, 1, 0.5f}, Case{1e300, 20, 1, false, 5000, 0.5f},
                       Case{nan, nan, 1, false, 20, 0.5f}, Case{20, -1e9, 0, false, 20, 0}}) {
    const auto [size, hardness] = brush_resize_values(from(20, 20, 20, 0.5f), c.x, c.y, c.zoom, c.mirrored);
    EXPECT_EQ(size, c.size) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(hardness, c.hardness) << c.x << "," << c.y;
  }
}

// Each test builds its own editor, so settings and command log start fresh. Size 20 and hardness
// 0.5 are the baseline for the sizes expected after a drag.
struct Fixture {
  std::unique_ptr<AppState> s = testing::painted_editor(200, 200, {0, 0, 8, 8});
  Fixture() {
    s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
    s->engine.tool_settings.settings.size = 20;
    s->engine.tool_settings.settings.hardness = 0.5f;
  }
  // Filters the log by command id and copies the parameters in log order, so an earlier result
  // stays usable for comparison after later gestures add entries.
  std::vector<nlohmann::json> set_brush() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : s->engine.command_log)
      if (e.id == "tools.setBrush") out.push_back(e.params);
    return out;
  }
};

TEST(BrushResize, CtrlAltDragIsOneGestureUnderOneKey) {
  Fixture f;
  const PointerModifiers ctrl_alt{.alt = true, .ctrl = true};
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Press, 1, 50, 50}, ctrl_alt);
  EXPECT_EQ(f.s->canvas.brush_resize.mode, 0);
  EXPECT_FALSE(f.s->canvas.tools.stroke) << "the press is the gesture's, no stroke begins";
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Drag, 1, 55, 50}, ctrl_alt);
  // Values are measured from the press, not the previous drag: 60 - 50 = 10 pixels gives 20 + 2 *
  // 10 = 40.
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Drag, 1, 60, 50}, ctrl_alt);
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Release, 1, 60, 50}, ctrl_alt);
  EXPECT_EQ(f.s->canvas.brush_resize.mode, 2);
  EXPECT_EQ(f.s->engine.tool_settings.settings.size, 40);
  // The log keeps one entry per coalesce key, as the gesture is one step: the last values.
  const auto sent = f.set_brush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]["coalesce"].get<std::string>().starts_with("brush-resize:"));
  EXPECT_EQ(sent[0]["brush"]["size"], 40);
  EXPECT_EQ(f.s->ui.brush_size, 40);

  // The next gesture has a key of its own.
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Press, 1, 50, 50}, ctrl_alt);
  // No drag comes between press and release, so the release position itself must be applied: 40 +
  // 2 * (45 - 50) = 30. The start size is the 40 left by the first gesture.
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Release, 1, 45, 50}, ctrl_alt);
  const auto again = f.set_brush();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[1]["coalesce"], sent[0]["coalesce"]);
  EXPECT_EQ(again[1]["brush"]["size"], 30);
}

TEST(BrushResize, OnlyBrushDrivenToolsAndNotDuringAStroke) {
  Fixture f;
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::RectMarquee);
  EXPECT_FALSE(brush_resize_event(*f.s, 0, 10, 10, {.alt = true, .ctrl = true}, false));
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::QuickSelection);
  // The modifiers are empty here, so the secondary flag alone selects this way of starting.
  EXPECT_TRUE(brush_resize_event(*f.s, 0, 10, 10, {}, true)) << "Alt with the secondary button";
  EXPECT_EQ(f.s->canvas.brush_resize.mode, 1);
  // Ends the open gesture; otherwise the drag and release below would be consumed instead of
  // passed on.
  EXPECT_TRUE(brush_resize_event(*f.s, 2, 10, 10, {}, false));
  f.s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  EXPECT_FALSE(brush_resize_event(*f.s, 0, 10, 10, {.alt = true}, false)) << "Alt alone samples colour";
  EXPECT_FALSE(brush_resize_event(*f.s, 1, 10, 10, {}, false)) << "no gesture: drags pass";
  EXPECT_FALSE(brush_resize_event(*f.s, 2, 10, 10, {}, false));
}

TEST(BrushResize, AGestureWhoseReleaseIsLostEndsWithTheButtonsUp) {
  for (const bool secondary : {false, true}) {
    Fixture f;
    ASSERT_TRUE(brush_resize_event(*f.s, 0, 10, 10, {.alt = true, .ctrl = true}, secondary));
    CanvasView view = f.s->views[0];
    // Carries only the held state of the button that started the gesture, with no press or release
    // edge.
    CanvasPointerFrame held;
    held.pointer = std::array<float, 2>{5, 5};
    held.down = !secondary;
    held.secondary_down = secondary;
    (void)route_canvas_pointer(*f.s, view, {0, 0, 400, 300}, false, held);
    EXPECT_NE(f.s->canvas.brush_resize.mode, 2) << "a button is still down";
    // A default frame has no button down and no release edge, so the gesture can only end from the
    // buttons being up.
    CanvasPointerFrame up;
    (void)route_canvas_pointer(*f.s, view, {0, 0, 400, 300}, false, up);
    EXPECT_EQ(f.s->canvas.brush_resize.mode, 2) << (secondary ? "mode 1" : "mode 0");
  }
}

TEST(BrushResize, AltWithTheSecondaryButtonDrivesTheGestureAndOpensNoPopup) {
  Fixture f;
  CanvasView view = f.s->views[0];
  view.zoom = 1;
  // With the view centred on the middle of a 200 by 200 rectangle at zoom 1, screen points equal
  // document points, so the 10-point drag below adds 20 to the size.
  view.center = {100, 100};
  const CanvasRect rect{0, 0, 200, 200};
  CanvasPointerFrame press;
  press.pointer = std::array<float, 2>{100, 100};
  press.over_canvas = true;
  press.secondary_pressed = press.secondary_down = true;
  press.mods.alt = true;
  (void)route_canvas_pointer(*f.s, view, rect, false, press);
  EXPECT_EQ(f.s->canvas.brush_resize.mode, 1);
  EXPECT_FALSE(f.s->canvas.alt_secondary_press) << "read and cleared with the press";
  CanvasPointerFrame drag = press;
  // The copied frame still has the button down; clearing the press edge makes it a drag rather
  // than a second press.
  drag.secondary_pressed = false;
  drag.pointer = std::array<float, 2>{110, 100};
  (void)route_canvas_pointer(*f.s, view, rect, false, drag);
  EXPECT_EQ(f.s->engine.tool_settings.settings.size, 40);
  CanvasPointerFrame release = drag;
  release.secondary_down = false;
  release.secondary_released = true;
  // The release also reports a context click, which gives the popup check below something to
  // suppress.
  release.context_click = true;
  (void)route_canvas_pointer(*f.s, view, rect, false, release);
  EXPECT_EQ(f.s->canvas.brush_resize.mode, 2);
  EXPECT_FALSE(f.s->canvas.menus.brush_popup_at) << "the resize, not the brush popup";
  EXPECT_FALSE(f.s->canvas.tools.stroke);
}

TEST(BrushResize, OverlayDiscAndReadout) {
  Fixture f;
  const CanvasMapping map{{0, 0, 400, 300}, 1, {200, 150}, false};
  EXPECT_FALSE(brush_resize_overlay(*f.s, map, std::nullopt)) << "no gesture";
  ASSERT_TRUE(brush_resize_event(*f.s, 0, 200, 150, {.alt = true, .ctrl = true}, false));
  // Written straight to the engine after the press, which shows that the overlay reads the current
  // settings rather than the gesture's starting size.
  f.s->engine.tool_settings.settings.size = 0.5f;
  auto o = brush_resize_overlay(*f.s, map, std::nullopt);
  ASSERT_TRUE(o);
  ASSERT_EQ(o->shapes.size(), 3u);
  const OverlayShape& mesh = o->shapes[0];
  EXPECT_EQ(mesh.kind, OverlayShape::Kind::Mesh);
  // One point plus two per segment makes 49 at the minimum; nine indices per segment are three
  // triangles.
  EXPECT_EQ(mesh.points.size(), 1u + 2 * 24) << "at least 24 segments";
  EXPECT_EQ(mesh.indices.size(), 9u * 24);
  EXPECT_FLOAT_EQ(o->shapes[2].radius, 1) << "a size of 0.5 at zoom 1: the 1-point minimum";
  EXPECT_EQ(o->readout_at, (ScreenPoint{200, 150})) << "at the disc without a pointer";
  f.s->engine.tool_settings.settings.size = 1000;
  f.s->engine.tool_settings.settings.hardness = 0.254f;
  o = brush_resize_overlay(*f.s, map, ScreenPoint{7, 8});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->shapes[0].points.size(), 1u + 2 * 160) << "at most 160 segments";
  EXPECT_EQ(o->rows[0].second, "1000 px");
  EXPECT_EQ(o->rows[1].second, "25%");
  EXPECT_EQ(o->readout_at, (ScreenPoint{7, 8}));
}

}  // namespace
}  // namespace qv::ui::brush_resize_test
