// The on-canvas gradient handles: Classic mode passes events to the tool, a new line creates (or
// redefines) a gradient fill layer once it is 2 screen points long, the held handles' commands (a stop
// pulled away deleted, a midpoint kept within its segment, the line body moved), clicks and
// double-clicks, the preview document and what the overlay draws.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "ui/canvas/gestures/gradient_handles.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::gradient_handles_test {
namespace {

// Drives the gradient handles as the canvas would, by sending pointer events in document pixels
// and then reading the drag state, the command log and the document. The fixture selects the
// Gradient tool at zoom 1 on a 200 × 100 document, so there one pixel is one screen point. A
// gesture is a press, any moves and a release in that order: the press picks the handle or starts
// a new line, a move updates the pending parameters, and the release runs the command that the
// tests read from the end of the log. Tests that change the zoom do so before the press they
// measure.
struct Fixture {
  std::unique_ptr<AppState> s = testing::painted_editor(200, 100, {0, 0, 8, 8});
  Fixture() {
    s->ui.active_tool = static_cast<uint8_t>(Tool::Gradient);
    s->views[0].zoom = 1;
  }
  size_t layers() const { return s->engine.slots[0].document->layers.size(); }
  size_t undo() const { return s->engine.slots[0].history.undo.size(); }
  // Null while nothing has been logged, so a test that may have sent no command asserts the
  // pointer before reading through it.
  const engine::CommandLogEntry* last() const {
    return s->engine.command_log.empty() ? nullptr : &s->engine.command_log.back();
  }
  // The second argument of the handler is the phase: 0 presses, 1 moves and 2 releases.
  void press(double x, double y, PointerModifiers m = {}) { gradient_handles_pointer(*s, 0, x, y, m); }
  void move(double x, double y, PointerModifiers m = {}) { gradient_handles_pointer(*s, 1, x, y, m); }
  void release(double x, double y, PointerModifiers m = {}) { gradient_handles_pointer(*s, 2, x, y, m); }
  // A horizontal gradient fill layer across the document, from (0, 50) to (200, 50), active.
  void gradient_layer(nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json p = {{"from", {0, 50}}, {"to", {200, 50}}};
    p.update(extra);
    ASSERT_TRUE(run_ui_command(*s, "gradient.fill.create", p)) << s->ui.status_message;
  }
  nlohmann::json fill() const { return *run_ui_command(*s, "gradient.fill.get", nlohmann::json::object()); }
};

TEST(GradientHandles, ClassicModeLeavesTheEventsToTheTool) {
  Fixture f;
  f.s->ui.tool_options.gradient_classic = true;
  EXPECT_FALSE(gradient_handles_active(*f.s));
  EXPECT_FALSE(gradient_handles_pointer(*f.s, 0, 10, 10, {}));
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Press, 1, 10, 10}, {});
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Release, 1, 100, 10}, {});
  ASSERT_TRUE(f.last());
  EXPECT_EQ(f.last()->id, "paint.gradient");
  EXPECT_TRUE(draw_gradient_handles(*f.s, {{0, 0, 200, 100}, 1, {100, 50}, false}).empty());
  // A click draws nothing and says how a gradient is drawn.
  const size_t logged = f.s->engine.command_log.size();
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Press, 1, 40, 40}, {});
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Release, 1, 40.5, 40}, {});
  EXPECT_EQ(f.s->engine.command_log.size(), logged);
  EXPECT_EQ(f.s->ui.status_message, "Drag to draw a gradient");
}

TEST(GradientHandles, ANewLineIsSentFromTwoScreenPointsInOneStep) {
  Fixture f;
  // At zoom 4 the 2 point threshold is half a pixel. A release 0.4 pixels away is 1.6 points and
  // sends nothing; the later one at 10.5 is exactly 2 points and does send, so the limit itself
  // counts as long enough.
  f.s->views[0].zoom = 4;
  const size_t layers = f.layers(), undo = f.undo();
  f.press(10, 10);
  f.release(10, 10);
  f.press(10, 10);
  f.release(10.4, 10);
  EXPECT_EQ(f.layers(), layers) << "a click, and 0.4 pixels at zoom 4: nothing sent";
  EXPECT_EQ(f.s->ui.status_message, "Drag to draw a gradient") << "and the line says how one is drawn";
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Press, 1, 10, 10}, {});
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Drag, 1, 10.3, 10}, {});
  handle_canvas_pointer(*f.s, {CanvasPointerEvent::Phase::Release, 1, 10.5, 10}, {});
  ASSERT_EQ(f.layers(), layers + 1) << f.s->ui.status_message;
  // Press, drag and release together add a single undo step, so one undo takes the whole gradient
  // away.
  EXPECT_EQ(f.undo(), undo + 1);
  EXPECT_EQ(f.last()->id, "gradient.fill.create");
  const auto& d = *f.s->engine.slots[0].document;
  EXPECT_EQ(d.layers.back().name, "Gradient Fill");
}

TEST(GradientHandles, ShiftSnapsTheNewLineAndPressingOffTheHandlesRedefinesTheLayer) {
  Fixture f;
  f.gradient_layer();
  const size_t layers = f.layers();
  f.press(40, 70);  // 20 points below the line: no handle
  // A state of -1 with a drag in progress means a new line, not a held handle. The target is set
  // because a gradient fill layer is active, and it makes the release redefine that layer and add
  // none.
  EXPECT_EQ(f.s->gradient_drag.state, -1);
  ASSERT_TRUE(f.s->gradient_drag.target);
  // The line runs 50 across and 4 down, nearest to horizontal, so its end takes the y of its
  // start, 70. Shift is passed again on the release because the modifiers come with each event.
  f.move(90, 74, {.shift = true});
  EXPECT_FLOAT_EQ(f.s->gradient_drag.to[1], 70) << "snapped to horizontal";
  f.release(90, 74, {.shift = true});
  EXPECT_EQ(f.layers(), layers);
  ASSERT_TRUE(f.last());
  EXPECT_EQ(f.last()->id, "gradient.fill.set");
  EXPECT_TRUE(f.last()->params.contains("layer"));
  EXPECT_EQ(f.last()->params["from"], nlohmann::json::array({40.0, 70.0}));
}

TEST(GradientHandles, AStopPulledFarFromTheLineIsDeletedOnlyWithThreeStops) {
  for (const bool three : {true, false}) {
    Fixture f;
    // The first stop is at 0.25 in both lists, which puts it at x = 0.25 × 200 = 50, under the
    // press at (50, 50).
    f.gradient_layer(three ? nlohmann::json{{"stops", {{0.25, "#000000"}, {0.5, "#ff0000"}, {0.75, "#ffffff"}}}}
                           : nlohmann::json{{"stops", {{0.25, "#000000"}, {0.75, "#ffffff"}}}});
    f.s->views[0].zoom = 2;
    f.press(50, 50);  // the first stop
    ASSERT_EQ(f.s->gradient_drag.state, static_cast<int32_t>(GradientHandleKind::ColorStop));
    EXPECT_EQ(f.s->gradient_drag.index, 0u);
    f.move(50, 80);  // 30 pixels below: 60 points at zoom 2
    ASSERT_TRUE(f.s->gradient_drag.params);
    EXPECT_EQ((*f.s->gradient_drag.params)["action"], three ? "delete" : "move");
    // With two stops the pull stays a move, as a deletion would leave a single stop. The rest
    // concerns the deletion only, so this round ends with the handle still held.
    if (!three) continue;
    const CanvasMapping map{{0, 0, 400, 200}, 2, {100, 50}, false};
    const size_t drawn_deleting = draw_gradient_handles(*f.s, map).size();
    // Now 5 pixels off the line, 10 points at zoom 2. The action is worked out anew on each move,
    // so a stop can be pulled away and brought back before the release decides.
    f.move(60, 55);  // back near the line
    EXPECT_EQ((*f.s->gradient_drag.params)["action"], "move");
    EXPECT_GT(draw_gradient_handles(*f.s, map).size(), drawn_deleting) << "the previewed gradient has its stop back";
    f.move(50, 80);
    f.release(50, 80);
    EXPECT_EQ(f.last()->id, "gradient.fill.stop");
    EXPECT_EQ(f.fill()["stops"].size(), 2u);
  }
}

TEST(GradientHandles, MidpointStaysWithinItsSegmentAndTheLineBodyMovesBothEnds) {
  Fixture f;
  f.gradient_layer();
  f.press(100, 50);  // the midpoint of the only segment
  ASSERT_EQ(f.s->gradient_drag.state, static_cast<int32_t>(GradientHandleKind::Midpoint));
  // The pointer is at 199 / 200 = 0.995 of the segment; the midpoint's location is held at 0.95.
  f.move(199, 50);
  EXPECT_FLOAT_EQ((*f.s->gradient_drag.params)["location"].get<float>(), 0.95f);
  f.release(199, 50);
  EXPECT_EQ(f.last()->params["action"], "midpoint");

  // The midpoint was left at 0.95, near x = 190, so nothing lies over the line at x = 50 and the
  // press takes the line itself. The move of (10, 5) is added to both ends: (0, 50) becomes (10,
  // 55) and (200, 50) becomes (210, 55), past the document's right edge without being clamped.
  f.press(50, 50);  // the line body
  ASSERT_EQ(f.s->gradient_drag.state, static_cast<int32_t>(GradientHandleKind::Line));
  f.move(60, 55);
  f.release(60, 55);
  EXPECT_EQ(f.last()->id, "gradient.fill.set");
  EXPECT_EQ(f.last()->params["from"], nlohmann::json::array({10.0, 55.0}));
  EXPECT_EQ(f.last()->params["to"], nlohmann::json::array({210.0, 55.0}));
}

TEST(GradientHandles, ClicksAddStopsAndDoubleClicksOpenThePicker) {
  Fixture f;
  f.gradient_layer({{"reverse", true}});
  std::vector<uint64_t> opened;
  // A recorder stands in for the picker and keeps the index of each stop it is asked to open.
  f.s->open_stop_color_picker = [&](AppState&, uint64_t, uint64_t stop) { opened.push_back(stop); };
  // Click timing is read from last_frame_time, so the test sets the clock by hand: 0.2 seconds
  // between the first two clicks, then a long gap before the next pair so that they cannot be
  // joined to it.
  f.s->last_frame_time = 10;
  f.press(30, 50);
  f.release(30, 50);
  EXPECT_EQ(f.last()->params["action"], "add");
  // The click is 30 / 200 = 0.15 along the drawn line. A reversed gradient runs its stops the
  // other way, so the stop is stored at 1 - 0.15 = 0.85.
  EXPECT_NEAR(f.last()->params["location"].get<double>(), 1 - 0.15, 1e-5) << "reverse applied";
  f.s->last_frame_time = 10.2;
  f.press(60, 50);  // (30, 50) holds the new stop now
  f.release(60, 50);
  EXPECT_EQ(f.fill()["stops"].size(), 4u) << "two quick clicks on the line add two stops";
  // Two quick clicks on the from point of a reversed gradient: the last stop's picker.
  const double fx = 0;
  f.s->last_frame_time = 20;
  f.press(fx, 50);
  f.release(fx, 50);
  EXPECT_TRUE(opened.empty());
  f.s->last_frame_time = 20.3;
  f.press(fx, 50);
  f.release(fx, 50);
  ASSERT_EQ(opened.size(), 1u);
  // Four stops exist by now, and reverse puts the last one, index 3, at the from point.
  EXPECT_EQ(opened[0], 3u);
  EXPECT_EQ(f.s->gradient_click.kind, -1) << "opening the picker forgets the click";
}

TEST(GradientHandles, PreviewDocumentWhileALineIsDrawnCachedWhileThePointerRests) {
  Fixture f;
  EXPECT_FALSE(gradient_preview_document(*f.s, 0));
  const size_t layers = f.layers();
  f.press(10, 10);
  f.move(150, 60);
  const auto a = gradient_preview_document(*f.s, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->document->layers.size(), layers + 1);
  EXPECT_EQ(f.layers(), layers) << "the document itself is unchanged";
  const auto b = gradient_preview_document(*f.s, 0);
  ASSERT_TRUE(b);
  // The same document pointer and key come back while the pointer rests, so asking again does not
  // build another copy; the move of 10 pixels below must give a new key.
  EXPECT_EQ(a->document, b->document);
  EXPECT_EQ(a->key, b->key);
  EXPECT_GE(a->key, uint64_t{1} << 58);
  f.move(160, 60);
  const auto c = gradient_preview_document(*f.s, 0);
  ASSERT_TRUE(c);
  EXPECT_NE(c->key, a->key);
  EXPECT_FALSE(gradient_preview_document(*f.s, 1)) << "another slot";
  f.release(160, 60);
  EXPECT_FALSE(gradient_preview_document(*f.s, 0));
}

TEST(GradientHandles, DrawnForAVisibleLayerOnlyWithTheHeldHandleLit) {
  Fixture f;
  f.gradient_layer();
  const CanvasMapping map{{0, 0, 200, 100}, 1, {100, 50}, false};
  const OverlayShapes shown = draw_gradient_handles(*f.s, map);
  // Line twice, the midpoint's fill and outline, two rings of two circles, two stops of three shapes.
  EXPECT_EQ(shown.size(), 2u + 2 + 4 + 6);
  f.press(200, 50);  // the to point
  f.move(190, 40);
  const OverlayShapes held = draw_gradient_handles(*f.s, map);
  const Rgba8 accent = theme_palette().accent;
  size_t lit = 0;
  // The comparison adds 0 or 1, so this counts the shapes drawn in the accent colour.
  for (const OverlayShape& s : held) lit += s.colour == accent;
  EXPECT_EQ(lit, 1u) << "the to point's ring";
  f.release(190, 40);
  const engine::DocumentSlot& slot = f.s->engine.slots[0];
  // The slot holds its document as const and shared, so the layer is hidden in a copy that then
  // replaces the pointer. The layer stays active, which shows that visibility alone takes the
  // handles away.
  doc::Document d = *slot.document;
  doc::find_layer(d, *slot.active_layer_id)->visible = false;
  f.s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  EXPECT_FALSE(active_gradient_fill_layer(*f.s));
  EXPECT_TRUE(draw_gradient_handles(*f.s, map).empty());
}

// The canvas's per-frame form draws over the last frame's shapes: at rest, while a handle is held and
// for each style, the same shapes as the value form, down to the ring's radius; none once hidden.
TEST(GradientHandles, TheReusedListHoldsOnlyThisFramesShapes) {
  const CanvasMapping map{{0, 0, 200, 100}, 1, {100, 50}, false};
  const auto same = [&](const OverlayShapes& kept, const OverlayShapes& fresh, const char* what) {
    // Sizes must agree first: the assertion leaves the lambda before the loop could index past the
    // end of the shorter list.
    ASSERT_EQ(kept.size(), fresh.size()) << what;
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].kind, fresh[i].kind) << what << " " << i;
      EXPECT_EQ(kept[i].points, fresh[i].points) << what << " " << i;
      EXPECT_EQ(kept[i].colour, fresh[i].colour) << what << " " << i;
      EXPECT_EQ(kept[i].width, fresh[i].width) << what << " " << i;
      EXPECT_EQ(kept[i].radius, fresh[i].radius) << what << " " << i;
      EXPECT_EQ(kept[i].closed, fresh[i].closed) << what << " " << i;
    }
  };
  for (const char* style : {"linear", "radial", "reflected", "diamond"}) {
    Fixture f;
    f.gradient_layer({{"style", style}});
    // The list starts with 40 odd circles, more than the 14 shapes counted for a layer at rest
    // above. A shape left at the end changes the size, and a field not written over shows as
    // radius 99 or width 7.
    OverlayShapes kept(40, overlay_circle({3, 3}, 99, Rgba8{1, 2, 3, 4}, 7));
    draw_gradient_handles(*f.s, map, kept);
    same(kept, draw_gradient_handles(*f.s, map), style);
    f.press(200, 50);
    f.move(190, 40);
    draw_gradient_handles(*f.s, map, kept);
    same(kept, draw_gradient_handles(*f.s, map), style);
    f.release(190, 40);
    f.s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
    // With another tool active there is nothing to draw, and the call must still empty the list it
    // was given.
    draw_gradient_handles(*f.s, map, kept);
    EXPECT_TRUE(kept.empty()) << style;
  }
}

TEST(GradientHandles, ClosestOnSegment) {
  // The pair is the position along the segment, from 0 to 1, and the distance to it. The point
  // (-5, 0) projects to -0.5, which is clamped to 0, leaving a distance of 5.
  EXPECT_EQ(closest_on_segment({0, 0}, {10, 0}, {5, 3}), (std::pair<float, float>{0.5f, 3}));
  EXPECT_EQ(closest_on_segment({0, 0}, {10, 0}, {-5, 0}), (std::pair<float, float>{0, 5}));
  // A segment of no length has no direction to project on, so the position is 0 and the distance
  // is to the point itself: 3 across and 4 down give 5.
  EXPECT_EQ(closest_on_segment({1, 1}, {1, 1}, {4, 5}), (std::pair<float, float>{0, 5}));
}

}  // namespace
}  // namespace qv::ui::gradient_handles_test
