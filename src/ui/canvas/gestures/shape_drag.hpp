// The Rectangle, Ellipse, Triangle, Polygon and Line tools on the canvas: the shape a drag defines
// (Shift for a square, circle or a line at a multiple of 45 degrees, Alt from the centre), the new
// shape layer it commits through "shape.create" as one undo step, and the live preview the overlay
// paints while the drag lasts. The Custom Shape tool shares the entry and places through
// `custom_shape_drag.*`.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "geom/geom.hpp"
#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;
struct ToolOptions;

// Rectangle, Ellipse, Triangle, Polygon, Line and Custom Shape.
bool is_shape_tool(Tool tool);

// The farthest a pointer position, or a shape's corner or end, may lie from the document's origin, in
// pixels: twice the largest document side. A position past it (a broken or far zoomed mapping) is
// ignored, and a shape reaching past it is not drawn.
inline constexpr double kCanvasPositionLimit = 600000;

// The shape parameters of "shape.create" for a drag of a shape tool from `start` to `end` (document
// pixels) with the keys `mods` held at its end: {"kind", "rect": [x, y, w, h] in whole pixels} for the
// box shapes ("roundedRect" with "radii" for a corner radius above 0, "polygon" with "sides"), {"kind":
// "line", "from", "to", "weight"} for the Line. None when the box is under a pixel wide or tall after
// rounding, the line under a pixel long, or a coordinate is not a finite number within the limit.
std::optional<nlohmann::json> shape_params_from_drag(const ToolOptions& options, Tool tool,
                                                     std::array<double, 2> start, std::array<double, 2> end,
                                                     const PointerModifiers& mods);

// The end of a shape tool's drag: "shape.create" with the parameters, "fill" and "stroke" of the tool
// options (the Custom Shape tool places its shape instead). A drag that makes no shape, or a refused
// command, says why in the status line and leaves the document as it was.
void commit_shape_drag(AppState& state, Tool tool, std::array<double, 2> start, std::array<double, 2> end,
                       const PointerModifiers& mods);

// What the overlay paints while a shape tool's drag lasts: the shape's outline polylines in document
// pixels, the fill (none when the fill is off) and the stroke (none at a width of 0 or less) as 8-bit
// RGBA, the stroke's width in document pixels.
struct ShapeDragPreview {
  std::vector<std::vector<geom::Point>> outlines;
  std::optional<std::array<uint8_t, 4>> fill, stroke;
  double stroke_width = 0;
};
// The preview of the shape a release now would create; none for the Custom Shape tool (the overlay
// outlines its box) and for a drag that makes no shape.
std::optional<ShapeDragPreview> shape_drag_preview(const ToolOptions& options, Tool tool,
                                                   std::array<double, 2> start, std::array<double, 2> end,
                                                   const PointerModifiers& mods);

}  // namespace qv::ui
