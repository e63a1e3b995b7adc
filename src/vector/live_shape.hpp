// Outlines of live shapes: the rectangle (optionally with rounded corners), ellipse, polygon or star,
// and line that shape tools draw. Each returns a path of exactly one closed Combine subpath, NonZero,
// not inverted; the shape commands regenerate a shape's path with these whenever its parameters change.
#pragma once

#include <cstdint>

#include "vector/path.hpp"

namespace qv::vector {

// Handle length of a cubic quarter circle, as a fraction of the radius.
inline constexpr double kQuarterCircleHandle = 0.5522847498307935;

Path live_shape_path(const LiveShape& shape);

// Four sharp knots clockwise on screen from (x, y); sizes used as given, negative included.
Path rect_path(double x, double y, double width, double height);

// Radii (top-left, top-right, bottom-right, bottom-left) below 0 count as 0 and are scaled down
// together when two of them do not fit along a side; works on |width| x |height|.
Path rounded_rect_path(double x, double y, double width, double height, double r_tl, double r_tr,
                       double r_br, double r_bl);

// Four smooth knots clockwise from the top.
Path ellipse_path(double x, double y, double width, double height);

// `sides` counts from 3 to 100; 0 < star_ratio < 1 makes a star with inner points at that fraction
// of the radius. The first point is at the top centre.
Path polygon_path(double x, double y, double width, double height, uint32_t sides, double star_ratio);

// The rectangle of thickness `weight` (negative counts as 0) around the segment from..to.
Path line_path(Point from, Point to, double weight);

}  // namespace qv::vector
