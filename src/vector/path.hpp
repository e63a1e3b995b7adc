// Vector records of the document model: Bézier paths, live-shape parameters, shape strokes and vector
// masks, with the few geometric operations all their users share (bounds, transform, segments).
// Coordinates are f64 canvas pixels, x to the right and y downward.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "geom/geom.hpp"
#include "vector/fill.hpp"

namespace qv::vector {

using geom::Affine;
using geom::Point;

// A handle equal to its anchor gives a segment without curvature at that end.
struct Knot {
  Point anchor;
  Point in_ctrl;   // handle of the segment arriving here
  Point out_ctrl;  // handle of the segment leaving here
  bool smooth = false;
  friend constexpr bool operator==(const Knot&, const Knot&) = default;
};

// How a subpath's area combines with the area of the subpaths before it; a run of `Join` subpaths
// shares one winding count with the subpath before it.
enum class SubpathOp : uint8_t { Combine = 0, Subtract = 1, Intersect = 2, Exclude = 3, Join = 4 };

struct Subpath {
  bool closed = false;
  std::vector<Knot> knots;
  SubpathOp op = SubpathOp::Combine;
  friend bool operator==(const Subpath&, const Subpath&) = default;
};

enum class FillRule : uint8_t { NonZero = 0, EvenOdd = 1 };

// May be empty, and a subpath may have no knots; both are valid.
struct Path {
  std::vector<Subpath> subpaths;
  FillRule fill_rule = FillRule::NonZero;
  bool inverted = false;  // the filled area is everything outside the path
  friend bool operator==(const Path&, const Path&) = default;
};

// Parameters of a shape drawn with a shape tool, kept so the shape stays editable. Rendering never
// reads them: the commands rebuild the shape's path from them.
struct LiveShape {
  struct Rect {
    std::array<double, 4> rect{};   // x, y, width, height
    std::array<double, 4> radii{};  // top-left, top-right, bottom-right, bottom-left
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
  };
  struct Ellipse {
    std::array<double, 4> rect{};
    friend constexpr bool operator==(const Ellipse&, const Ellipse&) = default;
  };
  struct Polygon {
    std::array<double, 4> rect{};
    uint32_t sides = 0;
    double star_ratio = 0;  // strictly between 0 and 1: a star with inner points at this fraction
    friend constexpr bool operator==(const Polygon&, const Polygon&) = default;
  };
  struct Line {
    Point from;
    Point to;
    double weight = 0;
    friend constexpr bool operator==(const Line&, const Line&) = default;
  };

  std::variant<Rect, Ellipse, Polygon, Line> value;

  // Written out: clang deletes a defaulted one, as Rect's member initialisers count only once this
  // class is complete.
  LiveShape() : value(Rect{}) {}
  LiveShape(Rect v) : value(v) {}
  LiveShape(Ellipse v) : value(v) {}
  LiveShape(Polygon v) : value(v) {}
  LiveShape(Line v) : value(v) {}
  friend bool operator==(const LiveShape&, const LiveShape&) = default;
};

enum class StrokeAlign : uint8_t { Inside = 0, Center = 1, Outside = 2 };
enum class LineCap : uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : uint8_t { Miter = 0, Round = 1, Bevel = 2 };

inline Fill default_stroke_paint() { return Fill::Solid{Color{color::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}}; }

// The initialisers are the values a stored stroke that omits a field gets. A stroke with width <= 0
// or opacity <= 0 paints nothing.
struct ShapeStroke {
  float width = 3.0f;
  Fill paint = default_stroke_paint();
  float opacity = 1.0f;
  StrokeAlign align = StrokeAlign::Center;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 100.0f;
  std::vector<float> dashes;  // dash and gap lengths in multiples of `width`; empty: solid
  float dash_offset = 0.0f;   // in multiples of `width`
  friend bool operator==(const ShapeStroke&, const ShapeStroke&) = default;
};

struct VectorMask {
  Path path;
  bool enabled = true;
  bool linked = true;   // moves with the layer
  float density = 1.0f;
  float feather = 0.0f;  // stored and copied; coverage does not apply it
  friend bool operator==(const VectorMask&, const VectorMask&) = default;
};

// Axis-aligned f64 box x0 <= x1, y0 <= y1.
struct PathBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend constexpr bool operator==(const PathBox&, const PathBox&) = default;
};

// One cubic Bézier: start anchor, start handle, end handle, end anchor.
using CubicSegment = std::array<Point, 4>;

// Box over the anchors and both handles of every knot (the control polygon, not the tight curve
// bounds); NaN coordinates are ignored. Absent when the path has no knot.
std::optional<PathBox> path_bounds(const Path& path);

// The path with every anchor and handle mapped through `m`; everything else kept.
Path transform_path(const Path& path, const Affine& m);

std::vector<Subpath> clone_path_subpaths(const std::vector<Subpath>& subpaths);

// Segments between consecutive knots, plus the closing one (last knot back to the first) for a
// closed subpath. Fewer than two knots: none.
std::vector<CubicSegment> subpath_segments(const Subpath& subpath);

}  // namespace qv::vector
