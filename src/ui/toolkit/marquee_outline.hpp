// The rectangle marquee being dragged on the canvas: the view code keeps its corners in the toolkit's
// temporary memory of the current context, and the canvas draws its outline once a frame after the
// document, so every rectangle drag draws the same snapped, marching outline.
#pragma once

#include <array>
#include <optional>
#include <span>

namespace qv::ui {

// Two corners in screen points, in the order they were dragged; `active` while a drag lasts.
struct MarqueeRecord {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool active = false;
  friend bool operator==(const MarqueeRecord&, const MarqueeRecord&) = default;
};

// Stores (replacing) or reads the current context's record; no context, nothing stored or read.
void store_marquee_record(const MarqueeRecord& record);
std::optional<MarqueeRecord> stored_marquee_record();

// The outline through a rectangle's corners, snapped to pixel centres (whole points plus a half, so a
// one-point line covers one row of pixels instead of blurring over two) whichever way it was dragged:
// top-left, top-right, bottom-right, bottom-left.
std::array<std::array<float, 2>, 4> marquee_outline_corners(float x0, float y0, float x1, float y1);

// What draws on the canvas: a closed, animated dashed outline through the points (which also asks for
// the repaints that move its dashes).
class CanvasPainter {
 public:
  virtual void dashed_outline(std::span<const std::array<float, 2>> closed) = 0;

 protected:
  ~CanvasPainter() = default;
};

// The stored marquee's outline through `painter`; nothing without an active record in the current
// context.
void draw_marquee_outline(CanvasPainter& painter);

}  // namespace qv::ui
