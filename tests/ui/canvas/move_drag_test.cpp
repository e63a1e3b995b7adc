// The Move tool's drag: the Shift constraint and its 53-degree hysteresis, and the Alt copy that waits
// for two screen pixels of movement and undoes together with its move.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../editor_fixture.hpp"
#include "ui/canvas/gestures/move_drag.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/tools.hpp"

namespace qv::ui::move_drag_test {
namespace {

using Phase = CanvasPointerEvent::Phase;

std::array<double, 2> at_angle(double degrees, double length) {
  const double a = degrees * std::numbers::pi / 180.0;
  return {length * std::cos(a), length * std::sin(a)};
}

// A Move-tool drag begun at the origin, as the canvas's press leaves it.
void begin_move(AppState& s, bool alt) {
  StrokeRecord r;
  r.tool = Tool::Move;
  r.start = {0, 0};
  r.move_duplicate_pending = alt;
  s.canvas.tools.stroke = r;
}

TEST(MoveDrag, ShiftKeepsAnAxisUntilTheDragTurnsMoreThan53Degrees) {
  auto s = testing::painted_editor(32, 32, {0, 0, 8, 8});
  const PointerModifiers shift{.shift = true};
  struct Step {
    double degrees, length;
    std::array<double, 2> expected;
  };
  // Each row is the next event of one drag.
  begin_move(*s, false);
  const double l = 10;
  for (const Step& step : {
           Step{30, l, {l * std::cos(std::numbers::pi / 6), 0}},  // nearest axis: horizontal
           Step{50, l, {l * std::cos(50 * std::numbers::pi / 180), 0}},  // within 53 degrees: kept
           Step{60, l, {0, l * std::sin(std::numbers::pi / 3)}},  // past 53 degrees: vertical
           Step{100, l, {0, l * std::sin(100 * std::numbers::pi / 180)}},
           Step{-90, l, {0, -l}},  // pulled back past the start: the opposite direction
       }) {
    const auto p = constrain_move_drag(*s, at_angle(step.degrees, step.length), shift);
    EXPECT_NEAR(p[0], step.expected[0], 1e-9) << step.degrees;
    EXPECT_NEAR(p[1], step.expected[1], 1e-9) << step.degrees;
  }
  // Without Shift, and at the start point, the pointer is taken as it is.
  const auto free = constrain_move_drag(*s, {3, 4}, {});
  EXPECT_EQ(free, (std::array<double, 2>{3, 4}));
  EXPECT_EQ(constrain_move_drag(*s, {0, 0}, shift), (std::array<double, 2>{0, 0}));
  // Not a Move-tool drag: untouched.
  s->canvas.tools.stroke->tool = Tool::Brush;
  EXPECT_EQ(constrain_move_drag(*s, {7, 1}, shift), (std::array<double, 2>{7, 1}));
}

TEST(MoveDrag, AltCopiesOnceAfterTwoScreenPixels) {
  auto s = testing::painted_editor(32, 32, {0, 0, 8, 8});
  s->views[0].zoom = 0.25f;
  const PointerModifiers alt{.alt = true};
  begin_move(*s, true);
  const auto layers = [&] { return s->engine.slots[0].document->layers.size(); };
  (void)constrain_move_drag(*s, {7.9, 0}, alt);
  EXPECT_EQ(layers(), 1u) << "7.9 document pixels at 25 % are under two screen pixels";
  (void)constrain_move_drag(*s, {8, 0}, alt);
  EXPECT_EQ(layers(), 2u);
  EXPECT_TRUE(s->canvas.tools.stroke->move_duplicated);
  (void)constrain_move_drag(*s, {20, 0}, alt);
  EXPECT_EQ(layers(), 2u) << "one copy a drag";
}

TEST(MoveDrag, AnAltDragIsOneUndoStepAndAnAltClickCopiesNothing) {
  auto s = testing::painted_editor(32, 32, {0, 0, 8, 8});
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  const PointerModifiers alt{.alt = true};
  const size_t before = s->engine.slots[0].history.undo.size();
  handle_canvas_pointer(*s, {Phase::Press, 1, 4, 4}, alt);
  handle_canvas_pointer(*s, {Phase::Release, 1, 4, 4}, alt);
  EXPECT_EQ(s->engine.slots[0].document->layers.size(), 1u) << "a click";
  handle_canvas_pointer(*s, {Phase::Press, 1, 4, 4}, alt);
  handle_canvas_pointer(*s, {Phase::Drag, 1, 6, 4}, alt);
  handle_canvas_pointer(*s, {Phase::Drag, 1, 9, 4}, alt);
  handle_canvas_pointer(*s, {Phase::Release, 1, 9, 4}, alt);
  const engine::DocumentSlot& slot = s->engine.slots[0];
  ASSERT_EQ(slot.document->layers.size(), 2u);
  EXPECT_EQ(slot.history.current_label, "Duplicate + Move");
  const auto alpha = [&](size_t layer, int32_t x, int32_t y) {
    std::array<float, 4> px{};
    raster::sample_pixel(std::get<raster::Surface>(slot.document->layers[layer].content), x, y, px);
    return px[3];
  };
  // The move as the canvas sent it (the layer box may have snapped on the way).
  ASSERT_FALSE(s->engine.command_log.empty());
  const engine::CommandLogEntry& moved = s->engine.command_log.back();
  ASSERT_EQ(moved.id, "layer.translate");
  const int32_t dx = moved.params["dx"].get<int32_t>(), dy = moved.params["dy"].get<int32_t>();
  ASSERT_GE(dx, 4) << "the drag went right";
  EXPECT_EQ(alpha(1, dx, dy), 1.0f) << "the copy moved";
  EXPECT_EQ(alpha(1, 0, 0), 0.0f);
  EXPECT_EQ(alpha(0, 0, 0), 1.0f) << "the original stayed";
  const size_t steps = slot.history.undo.size();
  EXPECT_LE(steps, before + 2) << "the press's layer pick may be a step of its own";
  ASSERT_TRUE(run_ui_command(*s, "edit.undo", nlohmann::json::object()));
  EXPECT_EQ(s->engine.slots[0].document->layers.size(), 1u) << "one undo takes the copy and its move";
}

// A press and release that travels under two screen pixels is a click, with or without Auto-Select and
// snapping: the layer stays where it was and no step is recorded, though its box lies within the snap
// radius of the document's edge (snapping used to pull it there). Two pixels or more is a drag.
TEST(MoveDrag, AClickWithoutTravelMovesNothingAndSnapsNothing) {
  struct Case {
    bool auto_select;
    std::array<double, 2> release;
    bool moves;
  };
  for (const Case& k : {Case{false, {6, 6}, false}, Case{true, {6, 6}, false}, Case{true, {7, 6}, false},
                        Case{false, {7.5, 7}, false}, Case{false, {8, 6}, true}}) {
    auto s = testing::painted_editor(32, 32, {3, 3, 11, 11});
    s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
    s->ui.view_flags.snap = true;
    s->ui.tool_options.move_auto_select = k.auto_select;
    const size_t steps = s->engine.slots[0].history.undo.size();
    const size_t logged = s->engine.command_log.size();
    handle_canvas_pointer(*s, {Phase::Press, 1, 6, 6}, {});
    // The toolkit sends a drag while the button is down even when the pointer has not moved.
    handle_canvas_pointer(*s, {Phase::Drag, 1, 6, 6}, {});
    handle_canvas_pointer(*s, {Phase::Drag, 1, k.release[0], k.release[1]}, {});
    handle_canvas_pointer(*s, {Phase::Release, 1, k.release[0], k.release[1]}, {});
    const auto& log = s->engine.command_log;
    const bool translated =
        std::any_of(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end(),
                    [](const engine::CommandLogEntry& e) { return e.id == "layer.translate"; });
    EXPECT_EQ(translated, k.moves) << k.release[0] << "," << k.release[1] << " auto " << k.auto_select;
    if (!k.moves) {
      EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps) << k.release[0] << " auto " << k.auto_select;
    }
  }
}

}  // namespace
}  // namespace qv::ui::move_drag_test
