// Tracing a coverage image into a path: the 0.5 level of the samples is followed with marching squares
// at sub-pixel precision, corners are found from the outline's turning over a fixed arc length, and
// the stretches between corners are fitted with cubic Béziers by least squares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "vector/path.hpp"

namespace qv::vector {

using geom::Rect;

// A grid edge between two neighbouring samples: the horizontal one from (x, y) to (x + 1, y), or the
// vertical one from (x, y) to (x, y + 1).
struct EdgeKey {
  int64_t x = 0;
  int64_t y = 0;
  uint8_t vertical = 0;
  friend constexpr bool operator==(const EdgeKey&, const EdgeKey&) = default;
};

// A closed polygon of at least three points, in document coordinates.
using Contour = std::vector<Point>;

struct FittedSegment {
  CubicSegment curve;  // p0, c1, c2, p3
  bool corner = false; // p0 is a corner of the outline
};

// Samples are row-major over `rect` (exactly width x height values; anything else is an internal
// fault); `border` stands for every sample outside it. A sample is inside when it is >= 0.5 (NaN is
// outside). The result has one closed subpath per contour: the first Combine, the rest Exclude, so
// holes cut out and islands inside holes come back under NonZero.
Path trace_bitmap(std::span<const float> samples, const Rect& rect, float border, double tolerance);

// The outlines at level 0.5, topmost-leftmost first; every one closes, also along the rect's border.
std::vector<Contour> trace_contours(std::span<const float> samples, const Rect& rect, float border);

// Writes sample rows [r0, r1) of the rect (counted from its top), (r1 - r0) x width values, into `out`.
// Called for bands of rows at once from the task pool's threads.
using CoverageRows = std::function<void(int64_t r0, int64_t r1, std::span<float> out)>;
// As trace_contours and trace_bitmap, with the samples asked for band by band: the coverage is never
// held whole, and the bands are read in parallel. The results equal those of the whole samples.
std::vector<Contour> trace_contours_by_rows(const Rect& rect, float border, const CoverageRows& rows);
Path trace_coverage_rows(const Rect& rect, float border, double tolerance, const CoverageRows& rows);

// Fits points[0 .. N-1] (N >= 2) with cubics whose squared distance to the points stays below
// `error_limit`, splitting at the worst point; t0 points into the run from its first point and t1
// back into it from its last. Appends the segments (none marked as corners).
void fit_cubic(std::span<const Point> points, Point t0, Point t1, double error_limit, int depth,
               std::vector<FittedSegment>& out);

// The least-squares cubic through the points at parameters u, with its handles along t0 and t1.
CubicSegment generate_bezier(std::span<const Point> points, std::span<const double> u, Point t0, Point t1);

// The largest squared distance of an interior point from the curve at its parameter, and the point's
// index (the later one on ties).
std::pair<double, size_t> max_error(std::span<const Point> points, const CubicSegment& curve,
                                    std::span<const double> u);

// One Newton step per parameter towards the nearest point of the curve.
std::vector<double> reparameterise(std::span<const Point> points, const CubicSegment& curve,
                                   std::span<const double> u);

}  // namespace qv::vector
