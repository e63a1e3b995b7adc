// Flattening of Bézier paths into polylines and exact anti-aliased coverage of a pixel rectangle.
// Everything that fills a path goes through here: shape fills, stroke outlines, vector masks and the
// path-to-selection commands. Coverage is the exact area of each pixel inside the path, computed from
// the trapezoids the edges cut out of each strip of a row; there is no supersampling.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <variant>
#include <vector>

#include "base/uninit_buffer.hpp"
#include "geom/geom.hpp"
#include "raster/vector_level.hpp"
#include "vector/path.hpp"

namespace qv::vector {

using geom::Rect;

inline constexpr uint32_t kNoEdge = UINT32_MAX;

// The tolerance (pixels) every filler flattens with.
inline constexpr double kFlattenTolerance = 0.01;

// Row-major f32 values in 0..1 over a Rect (row 0 is the rect's top row), one per pixel. Note that
// CoverageBuffer(n) and resize(n) leave the new values uninitialised; pass a value to get one.
using CoverageBuffer = std::vector<float, base::UninitAllocator<float>>;

// One flattened subpath. knot_flags[i] is 1 where points[i] is an anchor of the path (or stands in for
// one) and 0 for a sample inside a curve; stroking places the chosen joins only at 1.
struct FlatSubpath {
  std::vector<Point> points;
  std::vector<uint8_t> knot_flags;
  bool closed = false;
};

// One non-horizontal line segment, top end first.
struct PathEdge {
  double x_top = 0;
  double y_top = 0;
  double y_bottom = 0;  // > y_top
  double dxdy = 0;
  int32_t winding = 0;  // +1 when the segment runs toward larger y
  uint32_t operand = 0;
};

struct FillOperand {
  uint8_t fill_rule = 0;  // FillRule
  uint8_t op = 0;         // SubpathOp other than Join
};

// The edge list the rasteriser consumes; built once, then read by any number of coverage calls.
struct FlattenedPath {
  bool has_bounds = false;  // set by the first segment with two finite end points
  Point min;                // smallest x and y over the end points of the finite segments
  Point max;
  std::vector<PathEdge> edges;  // sorted by y_top after every add_polylines
  // links[i]: the edge that continues edge i downward from its lower end point (the next segment of
  // the same polyline running the same way in y), or kNoEdge. The rasteriser walks these monotone
  // chains as one boundary inside a row. Without a link per edge (edges made by hand), none is used.
  std::vector<uint32_t> links;
  std::vector<FillOperand> operands;
  bool inverted = false;
  bool all_combine = true;  // every operand after the first is Combine: a faster evaluation applies
};

// A vector mask prepared for coverage.
struct MaskCoverageSource {
  struct Uniform {
    float value;
  };
  std::variant<Uniform, FlattenedPath> shape{Uniform{0.0f}};
  bool apply_density = false;
  float density = 1;  // >= 0
};

FlatSubpath flatten_subpath(const Subpath& subpath, double tolerance);
std::vector<FlatSubpath> flatten_subpaths(const Path& path, double tolerance);

// Runs of `Join` subpaths share one operand; the first operand is always Combine.
FlattenedPath flatten_path(const Path& path, double tolerance);

// Appends one operand and the edges of `polylines`, each closed for filling whatever its subpath was.
// Segments touching a non-finite point are dropped.
void add_polylines(FlattenedPath& path, std::span<const std::vector<Point>> polylines, uint8_t op,
                   uint8_t fill_rule);

// Coverage of every pixel of `rect`. Tall, large rects are rasterised in bands of 32 rows on the task
// pool; the values do not depend on the banding. A rect whose buffer cannot be represented throws
// std::bad_alloc.
CoverageBuffer flattened_coverage(const FlattenedPath& path, const Rect& rect);

// The same into a caller's buffer of exactly width * height values (a different length is an internal
// fault); every value is written.
void flattened_coverage_into(const FlattenedPath& path, const Rect& rect, std::span<float> out);

// 8-bit coverage: every value is to_a8 of the f32 value flattened_coverage_into gives, written
// without the f32 row ever reaching memory (a quarter of the bytes, for masks and previews that are
// 8-bit anyway).
void flattened_coverage_a8_into(const FlattenedPath& path, const Rect& rect, std::span<uint8_t> out);

// Coverage 0..1 to 0..255, rounded half up.
inline uint8_t to_a8(float coverage) { return static_cast<uint8_t>(coverage * 255.0f + 0.5f); }

CoverageBuffer path_coverage(const Path& path, const Rect& rect);

MaskCoverageSource mask_coverage_source(const VectorMask& mask);
CoverageBuffer mask_source_coverage(const MaskCoverageSource& source, const Rect& rect);
CoverageBuffer vector_mask_coverage(const VectorMask& mask, const Rect& rect);

// One pass over rows rect.y0 .. rect.y1 - 1 into `out` (width values per row), single-threaded.
void rasterize_rows(const FlattenedPath& path, const Rect& rect, std::span<float> out);
// The same quantised by to_a8.
void rasterize_rows_a8(const FlattenedPath& path, const Rect& rect, std::span<uint8_t> out);

namespace detail {
// The plain form of rasterize_rows that cuts every row at every edge end and sorts the crossings of
// each strip afresh. It computes the same areas with more work; tests hold the fast form against it.
void rasterize_rows_reference(const FlattenedPath& path, const Rect& rect, std::span<float> out);

// What one rasterize_rows pass cost: rows with active edges and the strips evaluated in them (a strip
// is one piece of a row between edge ends and crossings, split pieces included).
struct RasterWork {
  uint64_t rows = 0;
  uint64_t strips = 0;
  uint64_t max_row_strips = 0;
};
// rasterize_rows, reporting its work; tests bound it where rounding once made it explode.
RasterWork rasterize_rows_work(const FlattenedPath& path, const Rect& rect, std::span<float> out);

// n bytes of value v from p, the way 8-bit coverage rows store their runs at vector level `level`
// (Scalar: 16-byte stores, any other: 32-byte stores for long runs).
void fill_a8_run(uint8_t* p, size_t n, uint8_t v, raster::VectorLevel level);
}  // namespace detail

}  // namespace qv::vector
