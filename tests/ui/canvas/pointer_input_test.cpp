// The pointing devices before the tools: pressure from pen, touch or neither, the tablet-pressure
// switch, the pen's eraser end, each painting tool's own smoothing, and the double-click and Move press
// that reach the free transform.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/editor_fixture.hpp"
#include "ui/canvas/view/pointer_input.hpp"

namespace qv::ui::pointer_input_test {
namespace {

// The rectangle is given by its edges, so the painted box spans x 50 to 150 and y 50 to 100 of a
// 200 by 200 document.
std::unique_ptr<AppState> editor() { return testing::painted_editor(200, 200, {50, 50, 150, 100}); }

TEST(PointerPressure, PenThenTouchThenOneAndNothingWithThePreferenceOff) {
  PointerDeviceState d;
  EXPECT_EQ(event_pressure(d, std::nullopt), 1.0f);
  const TouchSample press[] = {{false, 1.7f}};
  update_touch_pressure(d, press);
  EXPECT_EQ(event_pressure(d, std::nullopt), 1.0f);  // held within 0…1
  // The NaN comes after the good sample on purpose: the reading must stay 0.25, so a pressure that
  // is not finite may not replace one that is.
  const TouchSample light[] = {{false, 0.25f}, {false, NAN}};
  update_touch_pressure(d, light);
  EXPECT_EQ(event_pressure(d, std::nullopt), 0.25f);
  EXPECT_EQ(event_pressure(d, StylusState{0.6f}), 0.6f);  // a pen sample comes first
  const TouchSample lift[] = {{true, std::nullopt}};
  update_touch_pressure(d, lift);
  EXPECT_EQ(event_pressure(d, std::nullopt), 0.25f);  // the frame of the lift still has it
  // An update with an empty list still has to run, because it is what lets go of the 0.25 kept
  // through the lift and brings the pressure back to 1.
  update_touch_pressure(d, {});
  EXPECT_EQ(event_pressure(d, std::nullopt), 1.0f);
  // The switch outranks even a pen sample: 0.3 goes in and full pressure comes out.
  d.use_pressure = false;
  EXPECT_EQ(event_pressure(d, StylusState{0.3f}), 1.0f);
}

TEST(PenEnd, TheEraserEndSelectsTheEraserAndTheTipRestores) {
  auto s = editor();
  const auto tool = [&] { return static_cast<Tool>(s->ui.active_tool); };
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  // Both samples press with 0.5 and differ in the last field alone, so any change of tool comes
  // from the pen's end and not from its pressure.
  const StylusState tip{0.5f}, eraser{0.5f, 0, 0, 0, 1};
  apply_pen_end(*s, tip);
  EXPECT_EQ(tool(), Tool::Brush);
  apply_pen_end(*s, eraser);
  EXPECT_EQ(tool(), Tool::Eraser);
  apply_pen_end(*s, eraser);  // unchanged end: nothing
  // Brush comes back although two eraser samples went before. Had the second one stored the active
  // tool again, the tip would restore the Eraser.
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
  // The same sample now takes effect, so the call made during the stroke must not have recorded
  // the eraser end as seen; otherwise this one would count as unchanged and the flip would be
  // lost.
  apply_pen_end(*s, eraser);
  EXPECT_EQ(tool(), Tool::Eraser);
  apply_pen_end(*s, std::nullopt);  // no sample: the tool is left alone
  EXPECT_EQ(tool(), Tool::Eraser);
}

TEST(ToolSmoothing, BrushPencilAndEraserKeepTheirOwn) {
  auto s = editor();
  // One slot holds the smoothing of whichever tool is in use. The reference stays bound to it, so
  // each switch shows up here as changed contents.
  paint::Smoothing& current = s->engine.tool_settings.settings.smoothing;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  current.amount = 0.7f;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Pencil);
  // The 0.7 has to be filed under Brush here, though the active tool is already Pencil: the switch
  // goes by the tool the settings belonged to before, not by the one now selected.
  switch_tool_smoothing(*s);
  EXPECT_EQ(current, paint::Smoothing{});  // the Pencil's default
  current.pulled_string = true;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Lasso);  // not a smoothing tool: nothing moves
  switch_tool_smoothing(*s);
  EXPECT_TRUE(current.pulled_string);
  // Going from Lasso to Brush must still file the pulled string under Pencil, the last tool that
  // owned the slot; the return to Pencil below finds it again.
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  switch_tool_smoothing(*s);
  EXPECT_FLOAT_EQ(current.amount, 0.7f);
  EXPECT_FALSE(current.pulled_string);
  s->ui.active_tool = static_cast<uint8_t>(Tool::Pencil);
  switch_tool_smoothing(*s);
  EXPECT_TRUE(current.pulled_string);
  // An entry remains after its settings are loaded back, so Brush and Pencil make two, and the
  // visit to Lasso adds none.
  EXPECT_EQ(s->canvas.devices.smoothing_memory.size(), 2u);
}

TEST(CanvasRouting, ADoubleClickCommitsTheTransformAndTheMoveBandStartsOne) {
  auto s = editor();
  const CanvasRect rect{0, 0, 400, 400};
  // A copy: the zoom and centre set below apply to the view passed to the router and leave the
  // editor's own view as it was.
  CanvasView v = s->views[0];
  v.fit_pending = false;
  v.zoom = 1;
  v.center = {100, 100};  // document = screen + 100
  int commits = 0, begun = 0;
  // The hook must end the session itself. If it stayed open, the second double-click below would
  // find it and commit again.
  s->commit_transform = [&](AppState& a) {
    ++commits;
    a.transform_edit.reset();
  };
  // The hook installs the session it starts, as the transform tool's does.
  s->begin_transform = [&](AppState& a) -> base::expected<TransformSession, std::string> {
    ++begun;
    a.transform_edit = new_transform_session(1, 0, {50, 50, 150, 100});
    return *a.transform_edit;
  };
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  s->ui.tool_options.move_show_transform = true;
  CanvasPointerFrame f;
  f.over_canvas = f.pressed = f.down = true;
  // Screen (200, 200) shows document (100, 100) at zoom 1, so this press is at document (162, 75):
  // outside the right edge at 150 and halfway down the box.
  f.pointer = std::array<float, 2>{262, 175};  // 12 points right of the layer's box (150..250 on screen)
  route_canvas_pointer(*s, v, rect, false, f);
  EXPECT_EQ(begun, 1);
  ASSERT_TRUE(s->transform_edit);
  // Clearing the frame drops the press and the held button, so the double-click arrives alone.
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
}  // namespace qv::ui::pointer_input_test

namespace qv::ui::pointer_input_test {
namespace {

using Kind = PointerTrailEvent::Kind;

TEST(DragSamples, EveryMoveBetweenTheButtonsPressAndRelease) {
  // For button 0 the trail gives (2, 2) and (3, 3): the move before its press and the one after
  // its release are left out, and button 1's press in between changes nothing.
  const PointerTrailEvent frame[] = {{Kind::Move, 0, 1, 1}, {Kind::Press, 0, 1, 1}, {Kind::Move, 0, 2, 2},
                                     {Kind::Press, 1, 2, 2}, {Kind::Move, 0, 3, 3}, {Kind::Release, 0, 3, 3},
                                     {Kind::Move, 0, 4, 4}};
  using P = std::array<float, 2>;
  EXPECT_EQ(drag_samples(frame, 0), (std::vector<P>{{2, 2}, {3, 3}}));
  // A frame in the middle of a drag collects from its start.
  const PointerTrailEvent middle[] = {{Kind::Move, 0, 5, 5}, {Kind::Move, 0, 6, 6}};
  EXPECT_EQ(drag_samples(middle, 0).size(), 2u);
  // Button 1 goes down after (2, 2) and has no release here, so its samples run to the end of the
  // trail, past button 0's release.
  EXPECT_EQ(drag_samples(frame, 1), (std::vector<P>{{3, 3}, {4, 4}}));
  EXPECT_TRUE(drag_samples({}, 0).empty());
}

TEST(CanvasRouting, PressesStartWhereTheButtonWentDownAndSamplingToolsTakeEveryMove) {
  auto s = testing::painted_editor(400, 400, {0, 0, 8, 8});
  int batches = 0;
  // Counts calls to add, not points, which tells one batch of ten points from ten batches of one.
  struct Counting final : LiveStrokeService::Stroke {
    int* batches;
    engine::DocumentPtr doc;
    engine::DocumentPtr document() const override { return doc; }
    base::expected<geom::Rect, std::string> add(std::span<const StrokePoint>) override {
      ++*batches;
      return geom::Rect{0, 0, 1, 1};
    }
  };
  auto service = std::make_shared<LiveStrokeService>();
  service->open = [&](const engine::Engine& e, std::string_view, const nlohmann::json&)
      -> base::expected<std::pair<std::unique_ptr<LiveStrokeService::Stroke>, geom::Rect>, std::string> {
    auto st = std::make_unique<Counting>();
    st->batches = &batches;
    st->doc = e.slots[0].document;
    return std::pair{std::unique_ptr<LiveStrokeService::Stroke>(std::move(st)), geom::Rect{0, 0, 1, 1}};
  };
  s->canvas.live_strokes = service;
  const CanvasRect rect{0, 0, 400, 400};
  CanvasView v = s->views[0];
  v.fit_pending = false;
  v.zoom = 1;
  // With a 400-point canvas centred on (200, 200) at zoom 1, screen and document coordinates
  // coincide, so the stroke's start can be compared with the raw 96.
  v.center = {200, 200};
  for (const Tool tool : {Tool::Brush, Tool::Move}) {
    s->ui.active_tool = static_cast<uint8_t>(tool);
    CanvasPointerFrame f;
    f.over_canvas = f.pressed = f.down = true;
    f.pointer = std::array<float, 2>{100, 100};
    f.press_origin = std::array<float, 2>{96, 100};  // the button went down before the frame's last move
    route_canvas_pointer(*s, v, rect, false, f);
    ASSERT_TRUE(s->canvas.tools.stroke);
    EXPECT_EQ(s->canvas.tools.stroke->start[0], 96);
    // Taken after the press, so that points recorded by the press itself stay out of the
    // difference.
    const size_t before = s->canvas.tools.stroke->points.size();
    std::vector<PointerTrailEvent> moves;
    // The moves run from x 103 to 130 and end on the frame's pointer, so Brush gains exactly ten
    // points, with no eleventh for the pointer.
    for (int i = 1; i <= 10; ++i) moves.push_back({Kind::Move, 0, 100.0f + 3 * i, 100});
    f = {};
    f.over_canvas = f.down = true;
    f.pointer = std::array<float, 2>{130, 100};
    f.trail = moves;
    batches = 0;
    route_canvas_pointer(*s, v, rect, false, f);
    EXPECT_EQ(s->canvas.tools.stroke->points.size() - before, tool == Tool::Brush ? 10u : 1u);
    if (tool == Tool::Brush) {
      EXPECT_EQ(batches, 1);
    }
    // The release ends the stroke, so the next tool in the loop starts without one.
    f.down = false;
    f.released = true;
    f.trail = {};
    route_canvas_pointer(*s, v, rect, false, f);
    EXPECT_FALSE(s->canvas.tools.stroke);
  }
}

}  // namespace
}  // namespace qv::ui::pointer_input_test

namespace qv::ui::pointer_input_test {
namespace {

TEST(PointerPressure, TheFramesTouchesReachTheCanvas) {
  auto s = testing::painted_editor(100, 100, {0, 0, 1, 1});
  FrameRequests requests;
  // Each call is one full frame on the same editor, so touch pressure carries over from one call
  // to the next.
  auto frame = [&](std::vector<InputEvent> events) {
    FrameInput in;
    in.events = std::move(events);
    logic_pass(*s, in, requests);
    return event_pressure(s->canvas.devices, std::nullopt);
  };
  EXPECT_EQ(frame({TouchEvent{false, 0.4f}}), 0.4f);
  EXPECT_EQ(frame({TouchEvent{true, std::nullopt}}), 0.4f);
  EXPECT_EQ(frame({}), 1.0f);
}

}  // namespace
}  // namespace qv::ui::pointer_input_test
