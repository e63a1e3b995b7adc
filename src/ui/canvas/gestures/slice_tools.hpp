// The Slice and Slice Select tools on the canvas: finding the slice under a point, the pointer handler
// that selects, moves and draws slices (one "slice.set" or "slice.new" per gesture, sent on release),
// the Slice Options dialog of the selected slice, and the overlay of slice outlines, numbers, the
// selection and the gesture in progress.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/slices.hpp"
#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"

struct ImDrawList;

namespace qv::ui {

struct AppState;

// The topmost entry of the document's slice table under `point` (document pixels, floored): the one
// whose stored slice comes latest in the document's slice list, automatic entries lowest; between equal
// ranks the later entry of the table. Nothing where no entry is (outside the canvas).
std::optional<doc::SliceLayoutEntry> slice_at_point(const doc::Document& document, std::array<double, 2> point);

// The table number of the entry made from stored slice `id`; nothing when no entry is.
std::optional<uint64_t> slice_number_for_id(uint32_t id, const doc::Document& document);

// The eight handles of a selected user slice, clockwise from the top-left corner: the corners and the
// middles of the edges of `rect` (x0, y0, x1, y1). The one within `tolerance` document pixels of
// `point` (the nearest when several are), nothing when none is.
std::optional<uint8_t> slice_handle_at(const std::array<int32_t, 4>& rect, std::array<double, 2> point, double tolerance);
// `rect` with the edges handle `handle` holds moved by (dx, dy) (a corner moves two edges, an edge's
// middle one), edges saturating at the 32-bit limits; a drag past the opposite edge turns the slice
// over, so the result is ordered (x0 <= x1, y0 <= y1) and may be empty.
std::array<int32_t, 4> slice_resize_rect(const std::array<int32_t, 4>& rect, uint8_t handle, int32_t dx, int32_t dy);

// The pointer handler of both slice tools. True for every event while Slice or Slice Select is the
// active tool (with or without a document), so no other tool sees it; false otherwise. A press of
// Slice Select selects the slice under the pointer and starts moving it when it is a user slice; a
// press of Slice starts drawing one; neither tool starts a gesture while the slices are locked. A
// press of Slice Select on a handle of the selected user slice (8 screen points around it) resizes it
// instead. The release sends the gesture's one command ("slice.set" with the moved or resized rectangle,
// nothing when it did not change or became empty); a draw of at most 2 × 2 pixels is a click that selects.
bool slice_tool_pointer(AppState& state, const CanvasPointerEvent& event);

// The Slice Options dialog's field map for table entry `entry`: "slice.set" by number, with the
// entry's kind, name, address, target, texts and background.
nlohmann::json slice_options_fields(const doc::Document& document, const doc::SliceLayoutEntry& entry);
// Opens the Slice Options dialog of the selected slice; nothing when none is selected, no document is
// active or the selected number names no slice any more.
void open_slice_options_dialog(AppState& state);

// The slice colour of the preferences: "#" signs stripped from the front, then exactly six hexadecimal
// digits; RGB(56, 181, 255) otherwise.
Rgba8 slice_overlay_colour(std::string_view text);
// A table entry's badge text: its number with at least two digits, a layer-based slice's followed by
// " \u25aa".
std::string slice_badge_text(const doc::SliceLayoutEntry& entry);

// A number badge: its top-left corner on screen, its text (white, 10 points) and its fill.
struct SliceBadge {
  ScreenPoint at{};
  std::string text;
  Rgba8 fill;
};
struct SliceOverlay {
  OverlayShapes shapes;
  std::vector<SliceBadge> badges;
};
// What the canvas draws of the active document's slices this frame: with a slice tool active, the
// automatic slices (unless hidden), the stored ones, the selection with its handles and the gesture in
// progress; with another tool, the stored slices only, and only under Extras and Show Slices.
SliceOverlay slice_overlay(const AppState& state, const CanvasMapping& view);
// Paints the badges (the shapes go through the canvas's overlay painter).
void paint_slice_badges(ImDrawList* painter, std::span<const SliceBadge> badges);

}  // namespace qv::ui
