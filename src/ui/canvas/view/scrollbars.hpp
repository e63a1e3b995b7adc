// The canvas's two scrollbars: shown along the bottom and right edges while part of the document lies
// outside the view, dragged by their thumbs or paged by clicks on their tracks. They change only the
// view's centre. The logic is plain values in and out (the pointer, the drag memory, the view); the
// window paints what `canvas_scrollbars` answers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ui/state/canvas_state.hpp"
#include "ui/state/view_records.hpp"

namespace qv::ui {

inline constexpr float kScrollbarThickness = 12.0f;
inline constexpr float kScrollbarMinThumb = 24.0f;

// The primary button over the canvas this frame, in screen points.
struct ScrollbarPointer {
  std::optional<std::array<float, 2>> pos;
  bool pressed = false, down = false, released = false;
};

// The drag memory (`ScrollbarDrag`, `ScrollbarMemory`) lives in the canvas state.

// What to paint for one bar.
struct ScrollbarPaint {
  uint8_t axis = 0;  // 0 horizontal, 1 vertical
  CanvasRect track;
  CanvasRect thumb;  // the thumb's cell inset by 3 points
  float radius = 0;
  bool thumb_lit = false;  // dragged, or the pointer inside the thumb's cell
};
struct ScrollbarFrame {
  std::vector<ScrollbarPaint> bars;
  std::optional<CanvasRect> corner;  // the square where both bars meet
  bool hot = false;                  // hovered or dragged: the pointer is the default arrow
};

// The id of the canvas of a document: the salt "qv-canvas" with the document's id; and of its bars.
uint64_t canvas_id(uint64_t document_id);
uint64_t scrollbar_id(uint64_t canvas, uint8_t axis);

// One frame of the bars of the canvas `rect` over `view` (mirrored horizontally with `flip`): applies
// drags and track clicks to the centre, then answers what to paint. Nothing for a zoom that is not a
// positive finite number or a document that fits the view. `memory.hot[canvas]` keeps the answer.
// `pixel_aspect` is a document pixel's screen width over its height (View › Pixel Aspect Ratio).
ScrollbarFrame canvas_scrollbars(const ScrollbarPointer& pointer, ScrollbarMemory& memory, const CanvasRect& rect,
                                 CanvasView& view, bool flip, uint64_t canvas, float pixel_aspect = 1);

}  // namespace qv::ui
