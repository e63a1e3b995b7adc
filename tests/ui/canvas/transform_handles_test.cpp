// The free transform's handle drags as pure geometry over a (0,0)–(100,50) box with its pivot at the
// centre: scaling in the quad's frame with and without Shift and Alt, skew, distort and perspective
// with Command, constrained moves and turns, the hit order, and the warp mesh's anchor drags.
#include "ui/canvas/gestures/transform_handles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "commands/catalogue.hpp"
#include "format/content_m.hpp"
#include "geom/warp.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::transform_handles_test {
namespace {

using Quad = std::array<std::array<double, 2>, 4>;
using K = HandleHit::Kind;

// Corners run from the top left through the top right and bottom right to the bottom left. A
// Corner hit's index counts in this order; Edge 0 is the top edge and Edge 2 the bottom one.
constexpr Quad kBox{{{0, 0}, {100, 0}, {100, 50}, {0, 50}}};
constexpr std::array<double, 2> kCentre{50, 25};

void expect_quad(const Quad& got, const Quad& want, const std::string& what) {
  for (size_t i = 0; i < 4; ++i)
    for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-6) << what << " corner " << i << "." << k;
}

TEST(TransformHandles, DragsOfCornersAndEdges) {
  struct Case {
    const char* what;
    HandleHit hit;
    std::array<double, 2> press, to;
    TransformModifiers mods;
    Quad want;
  };
  // Proportional scaling takes the factor of larger magnitude and holds the opposite corner.
  // Corner 0 dragged to (30, 5) asks for 0.7 across and 0.9 down, so 0.9 gives a 90 × 45 box from
  // (10, 5). Dragged to (150, 80) it asks for -0.5 and -0.6, and -0.6 puts it at (160, 80). With
  // Alt the pivot holds instead: corner 1 asks for 70 / 50 = 1.4, giving half sizes of 70 and 35.
  // Perspective follows the larger of the two movements and moves a neighbouring corner the
  // opposite way.
  const Case cases[] = {
      {"corner 0 proportional", {K::Corner, 0}, {0, 0}, {30, 5}, {}, {{{10, 5}, {100, 5}, {100, 50}, {10, 50}}}},
      {"corner 0 free", {K::Corner, 0}, {0, 0}, {30, 5}, {.shift = true}, {{{30, 5}, {100, 5}, {100, 50}, {30, 50}}}},
      {"corner 1", {K::Corner, 1}, {100, 0}, {120, 10}, {}, {{{0, -10}, {120, -10}, {120, 50}, {0, 50}}}},
      {"corner 1 about the centre", {K::Corner, 1}, {100, 0}, {120, 10}, {.alt = true},
       {{{-20, -10}, {120, -10}, {120, 60}, {-20, 60}}}},
      {"corner 0 past the opposite one flips", {K::Corner, 0}, {0, 0}, {150, 80}, {},
       {{{160, 80}, {100, 80}, {100, 50}, {160, 50}}}},
      {"top edge proportional", {K::Edge, 0}, {50, 0}, {70, 10}, {}, {{{10, 10}, {90, 10}, {90, 50}, {10, 50}}}},
      {"top edge alone", {K::Edge, 0}, {50, 0}, {70, 10}, {.shift = true}, {{{0, 10}, {100, 10}, {100, 50}, {0, 50}}}},
      {"top edge skew", {K::Edge, 0}, {50, 0}, {70, 10}, {.command = true}, {{{20, 10}, {120, 10}, {100, 50}, {0, 50}}}},
      {"top edge skew along it", {K::Edge, 0}, {50, 0}, {70, 10}, {.shift = true, .command = true},
       {{{20, 0}, {120, 0}, {100, 50}, {0, 50}}}},
      {"top edge skew both edges", {K::Edge, 0}, {50, 0}, {70, 10}, {.alt = true, .command = true},
       {{{20, 10}, {120, 10}, {80, 40}, {-20, 40}}}},
      {"corner 0 distort", {K::Corner, 0}, {0, 0}, {7, 9}, {.command = true}, {{{7, 9}, {100, 0}, {100, 50}, {0, 50}}}},
      {"perspective horizontal", {K::Corner, 0}, {0, 0}, {20, 10}, {.alt = true, .shift = true, .command = true},
       {{{20, 0}, {80, 0}, {100, 50}, {0, 50}}}},
      {"perspective vertical", {K::Corner, 0}, {0, 0}, {5, 20}, {.alt = true, .shift = true, .command = true},
       {{{0, 20}, {100, 0}, {100, 50}, {0, 30}}}},
      {"corner onto the opposite corner collapses", {K::Corner, 0}, {0, 0}, {100, 50}, {.shift = true},
       {{{100, 50}, {100, 50}, {100, 50}, {100, 50}}}},
  };
  for (const Case& c : cases) {
    // The box serves both as the quad being dragged and as the previous frame's quad, so no case
    // starts with a movement already under way.
    const QuadDrag r = drag_transform_quad(c.hit, kBox, kCentre, c.press, c.to, c.mods, kBox);
    expect_quad(r.quad, c.want, c.what);
  }
  // Scaling keeps the pivot at its place in the box; with Alt it is the fixed centre.
  const QuadDrag scaled = drag_transform_quad({K::Corner, 0}, kBox, kCentre, {0, 0}, {30, 5}, {}, kBox);
  // The drag scales by 0.9 about (100, 50), so the pivot goes to 100 - 0.9 × 50 = 55 and 50 - 0.9
  // × 25 = 27.5, still the middle of the smaller box.
  EXPECT_NEAR(scaled.pivot[0], 55, 1e-9);
  EXPECT_NEAR(scaled.pivot[1], 27.5, 1e-9);
  EXPECT_EQ(drag_transform_quad({K::Corner, 1}, kBox, kCentre, {100, 0}, {120, 10}, {.alt = true}, kBox).pivot, kCentre);
  // A degenerate box does not scale at all.
  const Quad line{{{0, 0}, {50, 0}, {100, 0}, {20, 0}}};
  // All four corners have y = 0, so the quad has no height from which to form a scale factor. It
  // must come back as it was, not with infinite or NaN coordinates.
  expect_quad(drag_transform_quad({K::Corner, 2}, line, kCentre, {100, 0}, {120, 30}, {}, line).quad, line, "line");
}

TEST(TransformHandles, MovesAndTurnsSnapToTheirSteps) {
  // Shift-move: along 45° without history, along the 0° of the previous frame with it.
  QuadDrag fresh = drag_transform_quad({K::Inside, 0}, kBox, kCentre, {50, 25}, {80, 40}, {.shift = true}, kBox);
  // The pointer moved by (30, 15), about 26.6°, which is nearer to 45° than to 0°. Projected onto
  // the diagonal that is (30 + 15) / 2 = 22.5 on both axes.
  EXPECT_NEAR(fresh.quad[0][0], 22.5, 1e-9);
  EXPECT_NEAR(fresh.quad[0][1], 22.5, 1e-9);
  Quad settled = kBox;
  // The previous quad lies (10, 0) from the box, so the drag already has a direction of 0°. The
  // same pointer movement then keeps to that direction and moves by (30, 0) instead of switching
  // to the diagonal.
  for (auto& c : settled) c[0] += 10;
  QuadDrag sticky = drag_transform_quad({K::Inside, 0}, kBox, kCentre, {50, 25}, {80, 40}, {.shift = true}, settled);
  EXPECT_NEAR(sticky.quad[0][0], 30, 1e-9);
  EXPECT_EQ(sticky.quad[0][1], 0);
  EXPECT_NEAR(sticky.pivot[0], 80, 1e-9);

  // A pointer turn of about 19° with Shift turns the box by exactly 15°.
  const double a = 19 * std::numbers::pi / 180;
  // Press and pointer both lie 100 from the pivot, at 0° and at 19°, so the turn is the difference
  // of the two angles; 19° is nearer to 15° than to 30°.
  const QuadDrag turned = drag_transform_quad({K::Outside, 0}, kBox, kCentre, {150, 25},
                                              {50 + 100 * std::cos(a), 25 + 100 * std::sin(a)}, {.shift = true}, kBox);
  const double top = std::atan2(turned.quad[1][1] - turned.quad[0][1], turned.quad[1][0] - turned.quad[0][0]);
  EXPECT_NEAR(top * 180 / std::numbers::pi, 15, 1e-9);
  EXPECT_EQ(turned.pivot, kCentre);
}

TEST(TransformHandles, HitOrderAndAltPressMovesThePivot) {
  TransformSession s = new_transform_session(1, 1, {0, 0, 100, 50});
  // The point is 1 from the pivot and also inside the box, so the pivot must win over the inside.
  // In the same way the next two points lie inside the box, but within 8 of a corner and of the
  // bottom edge.
  EXPECT_EQ(hit_test_transform_handles(s, {50, 26}, 8), (HandleHit{K::Pivot, 0}));
  EXPECT_EQ(hit_test_transform_handles(s, {99, 1}, 8), (HandleHit{K::Corner, 1}));
  EXPECT_EQ(hit_test_transform_handles(s, {50, 48}, 8), (HandleHit{K::Edge, 2}));
  EXPECT_EQ(hit_test_transform_handles(s, {20, 20}, 8), (HandleHit{K::Inside, 0}));
  EXPECT_EQ(hit_test_transform_handles(s, {130, 20}, 8), (HandleHit{K::Outside, 0}));

  auto state = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  state->transform_edit = s;
  EXPECT_FALSE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Press, 1, 20, 20}, {}))
      << "a session without its preview leaves the pointer to the tool";
  state->transform_preview = std::make_shared<TransformPreview>();
  EXPECT_EQ(transform_hover_cursor(*state, {99, 1}), CanvasCursor::ResizeNeSw);
  EXPECT_EQ(transform_hover_cursor(*state, {20, 20}), CanvasCursor::Move);
  ASSERT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Press, 1, 20, 20}, {.alt = true}));
  // The pivot is put where the pointer is. Moving it by the pointer's own (10, -10) would have
  // given (60, 15) instead.
  ASSERT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Drag, 1, 30, 10}, {.alt = true}));
  EXPECT_EQ(state->transform_edit->pivot, (std::array<double, 2>{30, 10}));
  EXPECT_EQ(state->transform_edit->quad, kBox) << "an Alt press inside drags the pivot only";
  // The release carries no Alt, yet it ends the pivot drag that the press began.
  ASSERT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Release, 1, 30, 10}, {}));
  EXPECT_FALSE(state->transform_preview->drag);
  EXPECT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Drag, 1, 90, 90}, {}))
      << "a drag without a press is still the session's";
  EXPECT_EQ(state->transform_edit->pivot, (std::array<double, 2>{30, 10}));
}

TEST(TransformHandles, WarpMeshDragsMoveAnAnchorWithItsHandles) {
  auto state = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  TransformSession s = new_transform_session(1, 1, {0, 0, 90, 90});
  geom::Warp arc;
  arc.style = geom::WarpStyle::Arc;
  arc.bend = 40;
  arc.bounds = s.rect;
  s.warp = format::warp_to_value(arc);
  state->transform_edit = s;
  state->transform_preview = std::make_shared<TransformPreview>();
  const auto warp = [&] { return *format::WarpCodec::read(base::tree_value(*state->transform_edit->warp)); };
  // One patch is a 4 × 4 grid of 16 points, stored line by line: the corner anchors sit at 0, 3,
  // 12 and 15, the inner points at 5, 6, 9 and 10.
  const geom::BezierMesh shaped = geom::warp_mesh_grid(arc, 1, 1);
  // A press that hits nothing still turns the preset into a one-patch mesh of the same shape.
  ASSERT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Press, 1, 45, 45}, {}));
  EXPECT_EQ(warp().style, geom::WarpStyle::Custom);
  EXPECT_EQ(warp().mesh->points, shaped.points);
  EXPECT_FALSE(state->transform_preview->mesh_drag);

  // The anchor at (0, 0) and its two neighbours inside the grid move together.
  const geom::Point a = shaped.points[0];
  ASSERT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Press, 1, a.x + 1, a.y}, {}));
  // No Drag event comes between, so the release must apply the movement itself. It counts from the
  // press at x + 1, so the points move by 5, not by 6, and the anchor does not jump to the
  // pointer.
  ASSERT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Release, 1, a.x + 6, a.y + 5}, {}));
  // This copy has to outlive the next drag: moved refers to its points, and the last check
  // compares the session's new mesh with them.
  const geom::Warp after = warp();
  const std::vector<geom::Point>& moved = after.mesh->points;
  for (size_t i : {0u, 1u, 4u}) {
    EXPECT_NEAR(moved[i].x, shaped.points[i].x + 5, 1e-9) << i;
    EXPECT_NEAR(moved[i].y, shaped.points[i].y + 5, 1e-9) << i;
  }
  EXPECT_EQ(moved[5], shaped.points[5]) << "an inner point stays";
  EXPECT_FALSE(state->transform_preview->mesh_drag);
  // An inner control point moves alone.
  const geom::Point inner = moved[5];
  ASSERT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Press, 1, inner.x, inner.y}, {}));
  ASSERT_TRUE(drag_transform_handles(*state, {CanvasPointerEvent::Phase::Release, 1, inner.x - 3, inner.y}, {}));
  EXPECT_NEAR(warp().mesh->points[5].x, inner.x - 3, 1e-9);
  EXPECT_EQ(warp().mesh->points[6], moved[6]);
}

}  // namespace
}  // namespace qv::ui::transform_handles_test
