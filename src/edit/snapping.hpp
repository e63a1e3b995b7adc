// Snapping of dragged points, rectangles and guide coordinates to guides, the grid, the document's
// edges and centre, other layers' edges and centres and the selection's edges, with the indicator lines
// the canvas draws. Coordinates are document pixels; the canvas passes a tolerance of 8 screen pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/document.hpp"

namespace qv::edit {

enum class SnapKind : uint8_t {
  Guide = 0,
  GridLine = 1,
  DocumentEdge = 2,
  DocumentCentre = 3,
  LayerEdge = 4,
  LayerCentre = 5,
  SelectionEdge = 6,
  None = 255,
};

struct SnapTarget {
  double pos = 0;
  double from = 0, to = 0;  // extent on the other axis, for drawing
  SnapKind kind = SnapKind::None;
  friend bool operator==(const SnapTarget&, const SnapTarget&) = default;
};

struct SnapTargets {
  std::optional<double> grid;          // present when grid snapping is on with a positive spacing
  std::vector<SnapTarget> vertical;    // pos is an x
  std::vector<SnapTarget> horizontal;  // pos is a y
  std::array<double, 4> canvas{};      // 0, 0, width, height
};

struct SnapOptions {
  double grid_spacing = 0;
  bool guides = false;
  bool grid = false;
  bool layers = false;
  bool document_bounds = false;
  uint8_t selection = 0;  // on when 1
};

struct SnapLine {
  double pos = 0;
  double from = 0, to = 0;
  SnapKind kind = SnapKind::None;
  bool vertical = false;
  friend bool operator==(const SnapLine&, const SnapLine&) = default;
};

// The tolerance the canvas passes: 8 screen pixels in document pixels (zoom below 0.01 counts as 0.01).
double snap_tolerance_for_zoom(double zoom);

// Edges then centre on each axis: vertical {x0}, {x1}, {mid x}; horizontal {y0}, {y1}, {mid y}.
void add_rect_snap_targets(SnapTargets& targets, const std::array<double, 4>& rect, SnapKind edge,
                           SnapKind centre);

// Document bounds, guides, grid, layers (visible ones not being dragged, not groups, not adjustment
// layers without a mask; their bounds clipped to the selection's) and selection edges, in that order.
SnapTargets build_snap_targets(const doc::Document& document, const SnapOptions& options,
                               std::span<const doc::LayerId> excluded);

struct SnappedPoint {
  double x = 0, y = 0;
  std::vector<SnapLine> lines;  // the x line first
};
SnappedPoint snap_point(const SnapTargets& targets, double x, double y, double tolerance);

struct SnappedRect {
  double dx = 0, dy = 0;
  std::vector<SnapLine> lines;
};
SnappedRect snap_rect(const SnapTargets& targets, const std::array<double, 4>& rect, double tolerance);

// The target an x (vertical) or y coordinate snaps to; kind None when nothing is in reach.
SnapTarget snap_coordinate(const SnapTargets& targets, bool vertical, double value, double tolerance);

}  // namespace qv::edit
