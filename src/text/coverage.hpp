// Glyph coverage: an exact signed-area rasteriser for filled outlines, and the pens the font outline
// reader drives (move, line, quadratic, cubic, close) that flatten an outline into it, measure it, or
// collect it. y grows downwards in pixel space; outlines arrive in their own units through `matrix`.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::text {

// height rows of width cells, each row followed by at least two spare cells for what falls on or past its
// right edge (row-major, coverage_row_stride(width) apart).
//
// Points are given in a frame of their own: the cell of point (x, y) is (ox + floor(x), oy + floor(y)).
// A shape drawn with the same coordinates at another integer offset then takes exactly the same
// arithmetic, so its coverage is the same cells moved, wherever it lands in the grid; adding the offset
// to the coordinates instead would round them differently at each magnitude. In that frame the grid is
// x in [max(0, -ox), width - ox] and y in [max(0, -oy), height - oy): x is clamped into it, and what
// lies above or below it is left out (a frame's coordinates are taken as non-negative, as a shape
// measured into its own box has them).
struct CoverageRasterizer {
  uint32_t width = 0, height = 0;
  int32_t ox = 0, oy = 0;  // the cell offset of the lines drawn next
  std::vector<float> accumulation;
};
// Cells from one row to the next: the width and two spare cells, rounded up to a group of four, so that
// the sums run over every row in whole groups.
constexpr size_t coverage_row_stride(uint32_t width) {
  return (size_t(width) + 2 + 3) / 4 * 4;
}

// A zeroed rasteriser; nothing when the buffer cannot be had.
std::optional<CoverageRasterizer> new_coverage_rasterizer(uint32_t width, uint32_t height);
// Zeroes `r`'s cells for a grid of width x height (offset 0, 0), reusing its buffer; false when the
// buffer cannot be had.
bool reset_coverage_rasterizer(CoverageRasterizer& r, uint32_t width, uint32_t height);
// Adds the signed coverage of p0 -> p1 (pixels of the frame). Non-finite or horizontal segments, and
// those wholly above or below the grid, add nothing. Each row's x is taken on the exact line through
// the two points, computed from the segment's start alone, so a row's cells depend on where the row
// lies on the segment and not on which rows the grid cut off before it.
void rasterizer_draw_line(CoverageRasterizer& r, geom::Point p0, geom::Point p1);
// The lines from -> points[0] -> ... -> points[n - 1], each as rasterizer_draw_line draws it, in one
// walk that keeps the grid's fields in registers between them.
void rasterizer_draw_polyline(CoverageRasterizer& r, geom::Point from, const geom::Point* points, uint32_t n);
// The coverage per pixel, width x height: each row's running sum of its cells, min(|sum|, 1). The sum
// starts again at every row, so a row's coverage depends on its own cells alone and not on the rounding
// left by the rows above it. With `rows` (height flags), only the rows flagged are summed; the others
// hold unspecified values.
std::vector<float> rasterizer_accumulate(CoverageRasterizer&& r, const uint8_t* rows = nullptr);

// A box grown by finite points.
struct BoundsBox {
  bool empty = true;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void add(geom::Point p);
  friend bool operator==(const BoundsBox&, const BoundsBox&) = default;
};

// Curve pieces for a second difference |d| at a tolerance: ceil(sqrt(0.75 |d| / tolerance)), 1..100.
// Inline: the pens ask twice per cubic, and the call cost a twentieth of a glyph's coverage.
inline uint32_t flatten_count(double second_difference, double tolerance) {
  const double root = std::sqrt(0.75 * second_difference / tolerance);
  if (!(root > 0)) return 1;  // zero, negative or NaN
  if (root >= 100) return 100;
  const uint32_t t = uint32_t(root);  // ceil without a libm call
  return double(t) < root ? t + 1 : t;
}

// The weights of a curve's flattened points, (1 - t)^k t^j with their binomial factors at t = i / n,
// i = 1 .. n, for the counts text sizes give (flatten_count's most is 100; glyphs at reading sizes
// stay far below 32). They are the very products the pens would form per point, computed once, so the
// points come out bit for bit as from the formula; larger counts compute theirs in place.
struct CurveWeights {
  static constexpr uint32_t kMaxCount = 32;
  using Quad = std::array<double, 3>;
  using Cubic = std::array<double, 4>;
  // Row n starts at n (n - 1) / 2.
  Quad quad[kMaxCount * (kMaxCount + 1) / 2];
  Cubic cubic[kMaxCount * (kMaxCount + 1) / 2];
  static constexpr uint32_t row(uint32_t n) { return n * (n - 1) / 2; }
  static Quad quad_at(uint32_t i, uint32_t n) {
    const double t = double(i) / n, u = 1 - t;
    return {u * u, 2 * t * u, t * t};
  }
  static Cubic cubic_at(uint32_t i, uint32_t n) {
    const double t = double(i) / n, u = 1 - t;
    return {u * u * u, 3 * t * u * u, 3 * t * t * u, t * t * t};
  }
  // The rows for K control points (3: quadratic, 4: cubic) and their in-place form.
  template <size_t K>
  const std::array<double, K>* rows() const {
    if constexpr (K == 3)
      return quad;
    else
      return cubic;
  }
  template <size_t K>
  static std::array<double, K> at(uint32_t i, uint32_t n) {
    if constexpr (K == 3)
      return quad_at(i, n);
    else
      return cubic_at(i, n);
  }
};
const CurveWeights& curve_weights();

// A pen that flattens what it is given and hands each segment to `Sink::segment(p, q)`, or a curve's
// points at once to `Sink::polyline(from, points, n)` where the sink has one.
template <class Sink>
struct FlatteningPen {
  Sink& sink;
  geom::Affine matrix;
  double tolerance = 0.03;
  geom::Point start{}, current{};

  void move_to(float x, float y) {
    if (differs(current, start)) sink.segment(current, start);
    start = current = matrix.apply({x, y});
  }
  void line_to(float x, float y) {
    const geom::Point q = matrix.apply({x, y});
    sink.segment(current, q);
    current = q;
  }
  void quad_to(float cx, float cy, float x, float y) {
    const geom::Point p0 = current, p1 = matrix.apply({cx, cy}), p2 = matrix.apply({x, y});
    const uint32_t n = flatten_count(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y), tolerance);
    current = flatten<3>({p0, p1, p2}, n);
  }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    const geom::Point p0 = current, p1 = matrix.apply({c1x, c1y}), p2 = matrix.apply({c2x, c2y}),
                      p3 = matrix.apply({x, y});
    const uint32_t n = std::max(flatten_count(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y), tolerance),
                                flatten_count(length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y), tolerance));
    current = flatten<4>({p0, p1, p2, p3}, n);
  }
  void close() {
    if (differs(current, start)) {
      sink.segment(current, start);
      current = start;
    }
  }

  // The curve through control points p at t = i / n, i = 1 .. n, handed to the sink; the last point.
  template <size_t K>
  geom::Point flatten(const std::array<geom::Point, K>& p, uint32_t n) {
    // Left unset: a Point zeroes itself, and zeroing 100 of them per curve cost a tenth of the pen.
    union Points {
      Points() {}
      geom::Point at[kMaxPieces];
    } points;
    geom::Point* const pts = points.at;
    if (n <= CurveWeights::kMaxCount) {
      const std::array<double, K>* w = curve_weights().rows<K>() + CurveWeights::row(n);
      for (uint32_t i = 0; i < n; ++i) pts[i] = weighted(w[i], p);
    } else {
      for (uint32_t i = 1; i <= n; ++i) pts[i - 1] = weighted(CurveWeights::at<K>(i, n), p);
    }
    return emit(p[0], pts, n);
  }
  // w[0] p[0] + w[1] p[1] + ..., summed left to right. x and y take the same operations in the same
  // order, so evaluating them side by side in one register pair gives each the scalar formula's value.
  template <size_t K>
  static geom::Point weighted(const std::array<double, K>& w, const std::array<geom::Point, K>& p) {
#if defined(__SSE2__)
    __m128d v = _mm_mul_pd(_mm_set1_pd(w[0]), _mm_loadu_pd(&p[0].x));
    for (size_t k = 1; k < K; ++k) v = _mm_add_pd(v, _mm_mul_pd(_mm_set1_pd(w[k]), _mm_loadu_pd(&p[k].x)));
    geom::Point q;
    _mm_storeu_pd(&q.x, v);
    return q;
#else
    geom::Point q{w[0] * p[0].x, w[0] * p[0].y};
    for (size_t k = 1; k < K; ++k) q = {q.x + w[k] * p[k].x, q.y + w[k] * p[k].y};
    return q;
#endif
  }

  // A curve's points are all computed before the sink sees the first: a call per point between them
  // made the evaluation spill and reload its registers each time.
  static constexpr uint32_t kMaxPieces = 100;  // flatten_count's most
  geom::Point emit(geom::Point from, const geom::Point* pts, uint32_t n) {
    if constexpr (requires { sink.polyline(from, pts, n); }) {
      sink.polyline(from, pts, n);
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        sink.segment(from, pts[i]);
        from = pts[i];
      }
    }
    return pts[n - 1];
  }

  static bool differs(geom::Point a, geom::Point b) { return !(a.x == b.x) || !(a.y == b.y); }
  static double length(double x, double y);
};

template <class Sink>
double FlatteningPen<Sink>::length(double x, double y) {
  return std::sqrt(x * x + y * y);
}

// Sinks of the flattening pens.
struct RasterSink {
  CoverageRasterizer& r;
  void segment(geom::Point p, geom::Point q) { rasterizer_draw_line(r, p, q); }
  void polyline(geom::Point from, const geom::Point* points, uint32_t n) {
    rasterizer_draw_polyline(r, from, points, n);
  }
};
struct BoundsSink {
  BoundsBox& box;
  void segment(geom::Point p, geom::Point q) {
    box.add(p);
    box.add(q);
  }
};

using RasterPen = FlatteningPen<RasterSink>;
using BoundsPen = FlatteningPen<BoundsSink>;

// Segments in outline units for glyph side profiles: curves cut into 8 (quadratic) and 12 (cubic)
// pieces; a contour is closed only by close.
struct EdgeListPen {
  struct Edge {
    float x0, y0, x1, y1;
    friend bool operator==(const Edge&, const Edge&) = default;
  };
  std::vector<Edge> edges;
  float sx = 0, sy = 0, cx = 0, cy = 0;

  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float qx, float qy, float x, float y);
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();
};

// The largest y of the points it is given (control points included), in the units of the draw.
struct MaxYPen {
  std::optional<float> max_y;
  void fold(float y) {
    if (!max_y || std::isnan(*max_y) || y > *max_y) {
      if (!std::isnan(y) || !max_y) max_y = y;
    }
  }
  void move_to(float, float y) { fold(y); }
  void line_to(float, float y) { fold(y); }
  void quad_to(float, float cy, float, float y) {
    fold(cy);
    fold(y);
  }
  void cubic_to(float, float c1y, float, float c2y, float, float y) {
    fold(c1y);
    fold(c2y);
    fold(y);
  }
  void close() {}
};

}  // namespace qv::text
