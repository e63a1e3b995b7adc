// The free transform's handles under the pointer: which handle a document point hits, the cursor it
// shows, and what a press, drag and release with Shift, Alt and Command do to the session's quad,
// reference point or warp mesh. Every drag frame starts again from the state at the press, so holding
// or letting go of a modifier mid-drag switches the behaviour at once.
#pragma once

#include <array>
#include <optional>

#include "ui/canvas/render/transform_preview.hpp"
#include "ui/state/canvas_records.hpp"
#include "ui/state/snapshots.hpp"

namespace qv::ui {

// Pivot first, then corners 0..3, edge midpoints 0..3 (within `radius`), inside by the even–odd test,
// otherwise outside.
HandleHit hit_test_transform_handles(const TransformSession& session, std::array<double, 2> point, double radius);

// 8 screen pixels in document pixels at the active view's zoom (floored at 0.01; 1 without a view).
double transform_handle_radius(const AppState& state);

// The pointer shape over `point`; none without a session.
std::optional<CanvasCursor> transform_hover_cursor(const AppState& state, std::array<double, 2> point);

// Alt, Shift and Command are read; the other keys are ignored.
struct TransformModifiers {
  bool alt = false, shift = false, command = false;
};

// The session's handling of one pointer event (document pixels): true when it took the event, which
// it does for every event while a session runs, except a session without warp that has no preview.
bool drag_transform_handles(AppState& state, const CanvasPointerEvent& event, TransformModifiers mods);

// The drag arithmetic on its own: the quad and pivot a drag from the press state to `position` gives.
struct QuadDrag {
  std::array<std::array<double, 2>, 4> quad;
  std::array<double, 2> pivot;
};
QuadDrag drag_transform_quad(HandleHit hit, const std::array<std::array<double, 2>, 4>& start_quad,
                             std::array<double, 2> start_pivot, std::array<double, 2> press,
                             std::array<double, 2> position, TransformModifiers mods,
                             const std::array<std::array<double, 2>, 4>& current_quad);

}  // namespace qv::ui
