// The Crop tool's box on the canvas: drawing a new box, moving it and resizing it by an edge or a
// corner (with a fixed ratio, Shift for the start's proportions or a square, Alt from the centre), the
// hit test of its edge bands and the cursor it asks for. Positions are document pixels; the handles
// reach 8 screen points, whatever the zoom.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ui/canvas/gestures/tools.hpp"

namespace qv::ui {

struct AppState;
using CropRect = ToolPointerState::PendingCrop;

// The crop ratio setting: "original" is the given width and height; otherwise the two numbers around
// the first colon (each trimmed of white space; a sign, a fraction, an exponent, infinity and NaN read);
// anything else is none. No range check: a caller that divides tests the quotient.
std::optional<std::pair<double, double>> parse_crop_ratio(std::string_view text, double width, double height);

// Where a point lies relative to a box: on an edge band or a corner (code 0, with the sides: −1 left or
// top, +1 right or bottom), strictly inside (1) or elsewhere (2). The bands reach `tolerance` outward
// and at most a quarter of the box's extent inward; in a narrow box the nearer edge wins (a tie goes
// to the left or top).
struct CropBoxHit {
  uint8_t code = 2;
  int8_t h_side = 0, v_side = 0;
  friend bool operator==(const CropBoxHit&, const CropBoxHit&) = default;
};
CropBoxHit crop_box_hit(const CropRect& rect, std::array<double, 2> p, double tolerance);

// 8 screen points in document pixels at the active view's zoom (at least 0.01; 1 without a view).
double crop_handle_tolerance(const AppState& state);

// The box `start` with an edge or corner (`h_side`, `v_side`) dragged by `delta`: held to `ratio`
// (width / height) with `lock`, mirrored about the centre with `from_centre`, always normalised, so an
// edge dragged past the opposite one flips the box.
CropRect crop_handle_drag_rect(const CropRect& start, int h_side, int v_side, std::array<double, 2> delta, bool lock,
                               double ratio, bool from_centre);

// The cursor over the canvas while the Crop tool is active: the drag's own, or what the box offers
// under the point; none leaves the cursor to the canvas.
std::optional<CanvasCursor> crop_hover_cursor(const AppState& state, std::array<double, 2> p);

// The Crop tool's pointer events: true when the Crop tool is the active tool (the event is its own),
// false otherwise (any drag of it is then dropped). A release that leaves a box thinner than one
// pixel, or a click without a drag, puts the box (or its absence) back as it was at the press.
bool crop_pointer_event(AppState& state, const CanvasPointerEvent& event, const PointerModifiers& mods);
// Applies the running drag to the box at `p`; nothing without a drag.
void crop_drag_update(AppState& state, std::array<double, 2> p, const PointerModifiers& mods);

// Once a frame and before a crop is made: a box drawn on a canvas whose size has changed since (a canvas
// or image size, a rotation, an undo) would crop the wrong place, so it is taken away and the status line
// says so; true then. A box's first call notes the canvas it stands on.
bool end_crop_on_resized_canvas(AppState& state);

}  // namespace qv::ui
