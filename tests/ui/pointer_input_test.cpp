// The pointing devices before the tools: pressure from pen, touch or neither, the tablet-pressure
// switch, the pen's eraser end, each painting tool's own smoothing, and the double-click and Move press
// that reach the free transform.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/editor_fixture.hpp"
#include "ui/pointer_input.hpp"

namespace qv::ui {
namespace {

std::unique_ptr<AppState> editor() { return testing::painted_editor(200, 200, {50, 50, 150, 100}); }

TEST(PointerPressure, PenThenTouchThenOneAndNothingWithThePreferenceOff) {
  PointerDeviceState d;
  EXPECT_EQ(event_pressure(d, std::nullopt), 1.0f);
  const TouchSample press[] = {{false, 1.7f}};
  update_touch_pressure(d, press);
  EXPECT_EQ(event_pressure(d, std::nullopt), 1.0f);  // held within 0…1
  const TouchSample light[] = {{false, 0.25f}, {false, NAN}};
  update_touch_pressure(d, light);
  EXPECT_EQ(event_pressure(d, std::nullopt), 0.25f);
  EXPECT_EQ(event_pressure(d, StylusState{0.6f}), 0.6f);  // a pen sample comes first
  const TouchSample lift[] = {{true, std::nullopt}};
  update_touch_pressure(d, lift);
  EXPECT_EQ(event_pressure(d, std::nullopt), 0.25f);  // the frame of the lift still has it
  update_touch_pressure(d, {});
  EXPECT_EQ(event_pressure(d, std::nullopt), 1.0f);
  d.use_pressure = false;
  EXPECT_EQ(event_pressure(d, StylusState{0.3f}), 1.0f);
}

TEST(PenEnd, TheEraserEndSelectsTheEraserAndTheTipRestores) {
  auto s = editor();
  const auto tool = [&] { return static_cast<Tool>(s->ui.active_tool); };
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  const StylusState tip{0.5f}, eraser{0.5f, 0, 0, 0, 1};
  apply_pen_end(*s, tip);
  EXPECT_EQ(tool(), Tool::Brush);
  apply_pen_end(*s, eraser);
  EXPECT_EQ(tool(), Tool::Eraser);
  apply_pen_end(*s, eraser);  // unchanged end: nothing
  apply_pen_end(*s, tip);
  EXPECT_EQ(tool(), Tool::Brush);
  // Another tool chosen meanwhile stays.
  apply_pen_end(*s, eraser);
  s->ui.active_tool = static_cast<uint8_t>(Tool::Lasso);
  apply_pen_end(*s, tip);
  EXPECT_EQ(tool(), Tool::Lasso);
  // During a stroke the flip waits.
  s->canvas.tools.stroke = StrokeRecord{};
  apply_pen_end(*s, eraser);
  EXPECT_EQ(tool(), Tool::Lasso);
  s->canvas.tools.stroke.reset();
  apply_pen_end(*s, eraser);
  EXPECT_EQ(tool(), Tool::Eraser);
  apply_pen_end(*s, std::nullopt);  // no sample: the tool is left alone
  EXPECT_EQ(tool(), Tool::Eraser);
}

TEST(ToolSmoothing, BrushPencilAndEraserKeepTheirOwn) {
  auto s = editor();
  paint::Smoothing& current = s->engine.tool_settings.settings.smoothing;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  current.amount = 0.7f;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Pencil);
  switch_tool_smoothing(*s);
  EXPECT_EQ(current, paint::Smoothing{});  // the Pencil's default
  current.pulled_string = true;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Lasso);  // not a smoothing tool: nothing moves
  switch_tool_smoothing(*s);
  EXPECT_TRUE(current.pulled_string);
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  switch_tool_smoothing(*s);
  EXPECT_FLOAT_EQ(current.amount, 0.7f);
  EXPECT_FALSE(current.pulled_string);
  s->ui.active_tool = static_cast<uint8_t>(Tool::Pencil);
  switch_tool_smoothing(*s);
  EXPECT_TRUE(current.pulled_string);
  EXPECT_EQ(s->canvas.devices.smoothing_memory.size(), 2u);
}

TEST(CanvasRouting, ADoubleClickCommitsTheTransformAndTheMoveBandStartsOne) {
  auto s = editor();
  const CanvasRect rect{0, 0, 400, 400};
  ViewState v = s->views[0];
  v.fit_pending = false;
  v.zoom = 1;
  v.center = {100, 100};  // document = screen + 100
  int commits = 0, begun = 0;
  s->commit_transform = [&](AppState& a) {
    ++commits;
    a.transform_edit.reset();
  };
  s->begin_transform = [&](AppState&) -> base::expected<TransformSession, std::string> {
    ++begun;
    return new_transform_session(1, 0, {50, 50, 150, 100});
  };
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  s->ui.tool_options.move_show_transform = true;
  CanvasPointerFrame f;
  f.over_canvas = f.pressed = f.down = true;
  f.pointer = std::array<float, 2>{262, 175};  // 12 points right of the layer's box (150..250 on screen)
  route_canvas_pointer(*s, v, rect, false, f);
  EXPECT_EQ(begun, 1);
  ASSERT_TRUE(s->transform_edit);
  f = {};
  f.over_canvas = f.double_clicked = true;
  f.pointer = std::array<float, 2>{200, 175};
  route_canvas_pointer(*s, v, rect, false, f);
  EXPECT_EQ(commits, 1);
  EXPECT_FALSE(s->transform_edit);
  route_canvas_pointer(*s, v, rect, false, f);  // nothing on the canvas to commit
  EXPECT_EQ(commits, 1);
}

}  // namespace
}  // namespace qv::ui
