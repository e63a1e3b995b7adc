// What the canvas draws over the document, as geometry the painter only has to stroke: the pixel grid
// up close, the active layer's edges, the crop box with its shade, thirds and handles, and the cursor
// the pointer shows with the brush outline drawn in its place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geom/geom.hpp"
#include "prefs/preferences.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::engine {
struct DocumentSlot;
}

namespace qv::ui {

// The pixel grid shows from 1200 % on, and only on the CPU path (the GPU program draws its own).
inline constexpr float kPixelGridMinZoom = 12.0f;
struct PixelGridLines {
  CanvasRect clip;         // the image rectangle within the canvas rectangle
  std::vector<float> xs;   // screen x of each vertical line, from the clip's top to its bottom
  std::vector<float> ys;   // screen y of each horizontal line, across the clip
};
// The lines at every whole document pixel the clip shows; none below the zoom threshold or without a
// visible image.
std::optional<PixelGridLines> pixel_grid_lines(const CanvasMapping& map, const CanvasRect& image,
                                               const CanvasRect& canvas);

// The active layer's pixels above zero on screen: a raster layer's own surface, the cached rendering of
// a text, shape or smart-object layer; none for groups, adjustments, fills, video and empty layers.
std::optional<CanvasRect> layer_edges_rect(const engine::DocumentSlot& slot, const CanvasMapping& map);

// The selection outline's cell: 2^floor(log2(1 / zoom)) document pixels, within 1…64.
uint32_t outline_step(float zoom);
// The window traced: the tiles of 256 cells the canvas shows, plus one tile all round, so a small pan
// keeps the traced outline.
geom::Rect outline_window(const CanvasMapping& map, uint32_t step);
// What the traced outline depends on: the selection's tiles by identity (a copied-on-write tile is a
// new one), the document, the cell and the window.
uint64_t outline_key(const raster::Surface& selection, uint64_t document, uint32_t step, const geom::Rect& window);

struct ScreenLine {
  std::array<float, 2> a{}, b{};
  friend bool operator==(const ScreenLine&, const ScreenLine&) = default;
};
// The crop box as drawn: the four shade bands of the clip outside the box (top, bottom, left, right),
// the outline, the thirds (two vertical, then two horizontal) and the handles (eight corner arms, then
// the four edge middles: top, bottom, left, right). Corner arms are min(w / 3, h / 3, 14) long; the top
// and bottom handles at most a quarter of the width, the side ones a quarter of the height.
struct CropBoxOverlay {
  std::array<CanvasRect, 4> shade;
  CanvasRect box;
  std::array<ScreenLine, 4> thirds;
  std::array<ScreenLine, 8> corners;
  std::array<ScreenLine, 4> edges;
};
CropBoxOverlay crop_box_overlay(const CanvasRect& box, const CanvasRect& clip);

// The marquee readout's value for one axis of the dragged rectangle: the whole pixels it touches,
// ceil(max) − floor(min), then " px".
std::string marquee_readout_value(double min, double max);

// What decides the pointer's look over the canvas, modifiers merged with the latched toggles.
struct CursorInput {
  Tool tool = Tool::Brush;  // the tool in effect this frame
  prefs::Cursors prefs{};
  double brush_size = 13;   // document pixels
  double hardness = 1;
  float zoom = 1;
  bool alt = false, ctrl = false;
  bool alt_toggle = false;  // the latched Alt of the interface
  std::optional<bool> temporary_zoom_out{};  // a temporary Zoom is in effect: out or in
  bool stroke = false;      // a stroke is in progress
  bool brush_resize = false;
  bool alt_eyedropper = false;
  float pencil_square_width = 0;  // points, for the Pencil's square tip
};
// The system cursor and what is drawn at the pointer instead of it: a crosshair of the given arm,
// the tip's two circles (white at `circle_radius`, black half a point further out) or the Pencil's
// square.
struct CursorChoice {
  CanvasCursor cursor = CanvasCursor::Default;
  std::optional<float> crosshair_arm{};
  std::optional<float> circle_radius{};
  bool pencil_square = false;
  friend bool operator==(const CursorChoice&, const CursorChoice&) = default;
};
CursorChoice canvas_cursor(const CursorInput& in);

}  // namespace qv::ui
