/*
 * Turns one frame of pointer input into a new view centre and the rectangles of the bars to paint.
 * Each axis is a visible span within a content span, both in document pixels, and `thumb_of`
 * scales the pair onto the track. Pressing a thumb stores a snapshot under the bar's id, and later
 * frames compute the centre from that snapshot instead of adding up moves, so the caller must pass
 * the same memory every frame. Input is applied before the thumb is laid out for painting.
 */
#include "ui/canvas/view/scrollbars.hpp"

#include <algorithm>
#include <cmath>

namespace qv::ui {

namespace {

// One axis of the view in document pixels, the horizontal one on the mirrored centre when flipped.
struct Axis {
  double size = 0;  // the document's extent
  double centre = 0;
  double half = 0;
  double visible_start() const { return centre - half; }
  double visible_end() const { return centre + half; }
  // The content covers the document and the view together: a view from -100 to 300 over a
  // 1000-pixel document gives -100 to 1000, so the thumb can still show a view that lies past the
  // edge.
  double content_start() const { return std::min(visible_start(), 0.0); }
  double content_end() const { return std::max(visible_end(), size); }
};

// Right and bottom edges are outside, so a point on the line between two touching rectangles
// belongs to just one of them.
bool inside(const CanvasRect& r, const std::array<float, 2>& p) {
  return p[0] >= r.left && p[0] < r.right && p[1] >= r.top && p[1] < r.bottom;
}

struct Thumb {
  double length = 0, offset = 0;
};
// The thumb takes the visible share of the track. For a track of 200, content of 1000 and a view
// of 250 starting at 250, the length is 50 and the offset 250/750 of the remaining 150, which is
// 50.
Thumb thumb_of(double track, double visible, double content_start, double content_end, double visible_start) {
  const double c = std::max(content_end - content_start, 0.000001);
  const double v = std::min(visible, c);
  Thumb t;
  // The minimum length gives way on a track shorter than it, where the thumb fills the whole
  // track.
  t.length = std::min(std::max(std::min(track, double{kScrollbarMinThumb}), track * v / c), std::max(track, 0.0));
  const double room = c - v;
  t.offset = room <= 0.000001 ? 0.0
                              : std::clamp((visible_start - content_start) / room, 0.0, 1.0) * std::max(track - t.length, 0.0);
  return t;
}

}  // namespace

// Mixes in the salt and then the id's eight bytes, lowest first, with wrapping 64-bit arithmetic,
// so a document id gives the same result on every platform.
uint64_t canvas_id(uint64_t document_id) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : std::string_view("qv-canvas")) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  for (int i = 0; i < 8; ++i) h = (h ^ ((document_id >> (8 * i)) & 0xff)) * 1099511628211ull;
  return h;
}

uint64_t scrollbar_id(uint64_t canvas, uint8_t axis) {
  uint64_t h = canvas;
  for (const char c : std::string_view("scrollbar")) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return (h ^ axis) * 1099511628211ull;
}

ScrollbarFrame canvas_scrollbars(const ScrollbarPointer& pointer, ScrollbarMemory& memory, const CanvasRect& rect,
                                 CanvasView& view, bool flip, uint64_t canvas, float pixel_aspect) {
  ScrollbarFrame out;
  // Cleared first, so the early returns below leave no stale hot state.
  memory.hot[canvas] = false;
  const double zoom = view.zoom;
  // A document pixel is pixel_aspect times as wide as it is high on screen, so the horizontal bar
  // measures the view in screen points over zoom × pixel_aspect.
  const double aspect = std::isfinite(pixel_aspect) && pixel_aspect > 0 ? pixel_aspect : 1.0;
  const double zoom_x = zoom * aspect;
  // Hidden bars lose their drag and press, or a gesture begun earlier would resume when they come
  // back.
  const auto forget = [&] {
    for (uint8_t a = 0; a < 2; ++a) {
      memory.drags.erase(scrollbar_id(canvas, a));
      memory.held.erase(scrollbar_id(canvas, a));
    }
  };
  if (!std::isfinite(zoom) || zoom <= 0) {
    forget();
    return out;
  }
  // Half a screen point of slack, in document pixels along each axis.
  const double g[2] = {0.5 / std::max(zoom_x, 0.000001), 0.5 / std::max(zoom, 0.000001)};
  const double width = view.doc_size.first, height = view.doc_size.second;
  Axis axes[2];
  // With a flip the centre is mirrored: 300 in a 1000-pixel width becomes 700, and the bar follows
  // what is seen on screen. `write` mirrors it back.
  axes[0] = {width, flip ? width - view.center.first : view.center.first, rect.width() / zoom_x * 0.5};
  axes[1] = {height, view.center.second, rect.height() / zoom * 0.5};
  bool shown[2];
  for (int a = 0; a < 2; ++a) {
    const Axis& x = axes[a];
    // A bar appears only when the view cuts off more than the slack: at zoom 2 that is over 0.25
    // document pixels.
    shown[a] = std::isfinite(x.visible_start()) && std::isfinite(x.visible_end()) &&
               (x.visible_start() > g[a] || x.visible_end() < x.size - g[a]);
  }
  if (!shown[0] && !shown[1]) {
    forget();
    return out;
  }
  const float t = kScrollbarThickness;
  const CanvasRect bar_rect[2] = {
      {rect.left, rect.bottom - t, shown[1] ? rect.right - t : rect.right, rect.bottom},
      {rect.right - t, rect.top, rect.right, shown[0] ? rect.bottom - t : rect.bottom},
  };
  if (shown[0] && shown[1]) out.corner = CanvasRect{rect.right - t, rect.bottom - t, rect.right, rect.bottom};

  for (uint8_t a = 0; a < 2; ++a) {
    const uint64_t id = scrollbar_id(canvas, a);
    if (!shown[a]) {
      memory.drags.erase(id);
      memory.held.erase(id);
      continue;
    }
    const CanvasRect& bar = bar_rect[a];
    const Axis& x = axes[a];
    const double track = a == 0 ? bar.width() : bar.height();
    const double start = a == 0 ? bar.left : bar.top;
    const auto along = [&](const std::array<float, 2>& p) { return (a == 0 ? p[0] : p[1]) - start; };
    const double v = 2.0 * x.half;
    const auto write = [&](double centre) {
      if (!std::isfinite(centre)) return;
      if (a == 1)
        view.center.second = static_cast<float>(centre);
      else
        view.center.first = static_cast<float>(flip ? x.size - centre : centre);
    };
    const bool hovered = pointer.pos && inside(bar, *pointer.pos);
    auto drag = memory.drags.find(id);
    double cs = x.content_start(), ce = x.content_end();
    // A drag keeps the content span from its press. The live span grows as the view passes the
    // document's edge, which would resize the thumb under the pointer.
    if (drag != memory.drags.end()) {
      cs = drag->second.content_start;
      ce = drag->second.content_end;
    }
    Thumb th = thumb_of(track, v, cs, ce, x.visible_start());

    if (pointer.pressed && hovered) {
      // A press anywhere on the bar is remembered for paging on release; only one on the thumb
      // starts a drag.
      memory.held[id] = true;
      const double p = along(*pointer.pos);
      if (p >= th.offset && p <= th.offset + th.length)
        drag = memory.drags.insert_or_assign(id, ScrollbarDrag{x.content_start(), x.content_end(), x.centre, p}).first;
    }
    const bool held = memory.held.contains(id);
    if (drag != memory.drags.end()) {
      if (pointer.down && pointer.pos) {
        const ScrollbarDrag& d = drag->second;
        const double c = std::max(d.content_end - d.content_start, 0.000001);
        const Thumb stored = thumb_of(track, v, d.content_start, d.content_end, x.visible_start());
        const double room = track - stored.length;
        // Document pixels per point of pointer travel: content 1000, view 250, track 200 and thumb
        // 50 give 750/150 = 5, so 10 points move the centre by 50. It is 0 when the thumb has no
        // room to move.
        const double k = c <= v || room <= 0.001 ? 0.0 : (c - v) / room;
        write((along(*pointer.pos) - d.press) * k + d.centre);
      }
      // Ends the drag after the write above, so the position at release still counts.
      if (!pointer.down || pointer.released) {
        memory.drags.erase(drag);
        drag = memory.drags.end();
      }
    } else if (held && pointer.released && hovered) {
      // A click on the track pages by one visible extent, towards the click, not past the content.
      const double p = along(*pointer.pos);
      // With a view of 250 centred on 500, a click before the thumb moves the centre to 250, and
      // never below the content's start plus 125.
      if (p < th.offset)
        write(std::max(x.centre - v, x.content_start() + v / 2));
      else if (p > th.offset + th.length)
        write(std::min(x.centre + v, x.content_end() - v / 2));
    }
    // Has to come after the paging test, which needs the press still on record at release.
    if (!pointer.down || pointer.released) memory.held.erase(id);
    const bool dragging = drag != memory.drags.end();

    // Painted with the centre this frame leaves behind.
    const Axis after{x.size, a == 0 ? (flip ? x.size - view.center.first : view.center.first) : view.center.second, x.half};
    if (dragging) {
      cs = drag->second.content_start;
      ce = drag->second.content_end;
    } else {
      cs = after.content_start();
      ce = after.content_end();
    }
    th = thumb_of(track, v, cs, ce, after.visible_start());
    ScrollbarPaint paint;
    paint.axis = a;
    paint.track = bar;
    const CanvasRect cell = a == 0 ? CanvasRect{static_cast<float>(start + th.offset), bar.top,
                                                static_cast<float>(start + th.offset + th.length), bar.bottom}
                                   : CanvasRect{bar.left, static_cast<float>(start + th.offset), bar.right,
                                                static_cast<float>(start + th.offset + th.length)};
    // A bar 12 points thick shows a thumb 6 thick with a radius of 3, while lighting up uses the
    // full cell.
    paint.thumb = {cell.left + 3, cell.top + 3, cell.right - 3, cell.bottom - 3};
    paint.radius = std::min(std::max(std::min(paint.thumb.width(), paint.thumb.height()), 0.0f) * 0.5f, 255.0f);
    paint.thumb_lit = dragging || (pointer.pos && inside(cell, *pointer.pos));
    out.bars.push_back(paint);
    if (hovered || dragging) out.hot = true;
  }
  memory.hot[canvas] = out.hot;
  return out;
}

}  // namespace qv::ui
