// Stroking: the outline of a path drawn with a pen of some width, joins, caps and dashes, as polygons
// that fill with the NonZero rule. Every polygon winds the same way, so overlapping pieces (strips,
// joins, caps, dots) add up to their union without gaps or double counting.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "vector/coverage.hpp"
#include "vector/path.hpp"

namespace qv::vector {

// A stroke in pixel units. Callers pass a miter limit of at least 1.
struct StrokeParams {
  std::vector<double> dashes;  // alternating dash and gap lengths; empty: solid
  double width = 0;            // full width; not a finite number > 0 strokes nothing
  double miter_limit = 1;      // largest miter length / width before a miter becomes a bevel
  double dash_offset = 0;      // how far into the dash pattern the stroke starts
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
};

// A closed polygon; the last point connects back to the first.
using OutlinePolygon = std::vector<Point>;

// Outline work is capped so that hostile sizes (microscopic dashes over a huge path, millions of round
// joins) cannot exhaust memory: a stroke stops growing once its polygons hold this many points.
inline constexpr size_t kMaxOutlinePoints = size_t{1} << 23;
// Dash steps walked per subpath; the rest of a subpath beyond them is not dashed.
inline constexpr size_t kMaxDashSteps = 10'000'000;

// The outline of `path` as one Combine operand, NonZero, not inverted. Curves are flattened with a
// tolerance tied to the width (at most 0.1 x width, at least 0.001) so thin strokes stay cheap.
FlattenedPath stroke_outline(const Path& path, const StrokeParams& params, double tolerance);

// Outline polygons of flattened subpaths, dashed first when some dash length is > 0.
std::vector<OutlinePolygon> stroke_subpaths(std::span<const FlatSubpath> subpaths, const StrokeParams& params,
                                            double tolerance);

// The open pieces that the dash pattern keeps of `subpath` (a closed subpath's closing segment is
// dashed too). A pattern with no positive length (or one that sums to infinity) keeps the subpath
// whole and unchanged.
std::vector<FlatSubpath> dash_subpath(const FlatSubpath& subpath, std::span<const double> dashes,
                                      double dash_offset);

// Appends the outline polygons of one (undashed) subpath.
void stroke_subpath(const FlatSubpath& subpath, const StrokeParams& params, double tolerance,
                    std::vector<OutlinePolygon>& out);

// Appends `polygon` wound the common way; drops it when its area is (nearly) zero or not finite.
void add_outline_polygon(std::vector<OutlinePolygon>& out, OutlinePolygon polygon);

// The polygon with the fewest vertices (at least 8) whose chord error stays within `tolerance`; its
// vertices sit slightly outside the circle so the polygon has the circle's area.
OutlinePolygon circle_polygon(Point centre, double radius, double tolerance);

// The cap at end point `p` of a stroke leaving in the outward unit direction `direction`.
void add_cap(Point p, Point direction, double half_width, LineCap cap, double tolerance,
             std::vector<OutlinePolygon>& out);

namespace detail {
// stroke_outline with every strip, join, cap and dot a polygon of its own: the same union, filled
// from more, overlapping boundaries. Tests hold the merged outline's coverage against it.
FlattenedPath stroke_outline_apart(const Path& path, const StrokeParams& params, double tolerance);
// stroke_outline_apart with a join polygon at every anchor, also where the stroke turns so gently
// that the outline takes the join as the strip's own corner instead: the same union for miter
// joins, within the tolerance of it for round ones. Tests hold the outline against it.
FlattenedPath stroke_outline_every_join(const Path& path, const StrokeParams& params, double tolerance);
}  // namespace detail

}  // namespace qv::vector
