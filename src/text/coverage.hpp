// Glyph coverage: an exact signed-area rasteriser for filled outlines, and the pens the font outline
// reader drives (move, line, quadratic, cubic, close) that flatten an outline into it, measure it, or
// collect it. y grows downwards in pixel space; outlines arrive in their own units through `matrix`.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"

namespace qv::text {

// width x height cells (row-major) plus two spare cells for what falls just past the last row.
struct CoverageRasterizer {
  uint32_t width = 0, height = 0;
  std::vector<float> accumulation;
};

// A zeroed rasteriser; nothing when the buffer cannot be had.
std::optional<CoverageRasterizer> new_coverage_rasterizer(uint32_t width, uint32_t height);
namespace coverage_detail {

// floor and ceil of values already clamped to 0..width: truncation is exact there and avoids a libm
// call per row at the base instruction set.
inline float floor_nonneg(float v) { return float(uint32_t(v)); }
inline float ceil_nonneg(float v) {
  const float t = float(uint32_t(v));
  return t < v ? t + 1 : t;
}
// An index from a float already in 0..2^32: through a signed integer, one conversion instruction, where a
// conversion straight to size_t tests and branches for values past 2^63 first.
inline size_t index_of(float v) { return size_t(int64_t(v)); }

}  // namespace coverage_detail

// Adds the signed coverage of p0 -> p1 (pixels). Non-finite or horizontal segments, and those wholly
// above or below the grid, add nothing; x is clamped into 0..width. In the header so that the flattening
// pens inline it: most segments of a glyph cross one or two rows, and the call costs as much as the row.
inline void rasterizer_draw_line(CoverageRasterizer& r, geom::Point p0, geom::Point p1) {
  if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(p1.x) || !std::isfinite(p1.y) || p0.y == p1.y)
    return;
  float dir = 1.0f;
  float xa = float(p0.x), ya = float(p0.y), xb = float(p1.x), yb = float(p1.y);
  if (!(p0.y < p1.y)) {
    dir = -1.0f;
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const float height = float(r.height), width = float(r.width);
  if (yb <= 0 || ya >= height) return;
  const float top = std::max(ya, 0.0f), bottom = std::min(yb, height);
  if (top >= bottom) return;
  const float dxdy = (xb - xa) / (yb - ya);
  float x = xa;
  if (ya < 0) x = xa - ya * dxdy;
  float* acc = r.accumulation.data();
  size_t row = coverage_detail::index_of(top);  // top >= 0
  float row_top = float(row);
  float y = top;
  for (;;) {
    const float row_bottom = std::min(row_top + 1.0f, bottom);
    const float dy = row_bottom - y;
    const float xnext = x + dy * dxdy;
    const float d = dy * dir;
    const float x0 = std::clamp(std::min(x, xnext), 0.0f, width);
    const float x1 = std::clamp(std::max(x, xnext), 0.0f, width);
    const float x0floor = coverage_detail::floor_nonneg(x0);
    const size_t x0i = coverage_detail::index_of(x0floor);
    const float x1ceil = coverage_detail::ceil_nonneg(x1);
    const size_t x1i = coverage_detail::index_of(x1ceil);
    float* cell = acc + row * r.width;
    if (x1i <= x0i + 1) {
      const float xmf = 0.5f * (x0 + x1) - x0floor;
      cell[x0i] += d - d * xmf;
      cell[x0i + 1] += d * xmf;
    } else {
      const float s = 1.0f / (x1 - x0);
      const float x0f = x0 - x0floor;
      const float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
      const float x1f = x1 - x1ceil + 1;
      const float am = 0.5f * s * x1f * x1f;
      cell[x0i] += d * a0;
      if (x1i == x0i + 2) {
        cell[x0i + 1] += d * (1 - a0 - am);
      } else {
        const float a1 = s * (1.5f - x0f);
        cell[x0i + 1] += d * (a1 - a0);
        for (size_t k = x0i + 2; k + 1 < x1i; ++k) cell[k] += d * s;
        const float a2 = a1 + float(x1i - x0i - 3) * s;
        cell[x1i - 1] += d * (1 - a2 - am);
      }
      cell[x1i] += d * am;
    }
    if (row_bottom >= bottom) break;
    x = xnext;
    y = row_bottom;
    ++row;
    row_top += 1.0f;
  }
}

// The coverage per pixel: the running sum of the cells, min(|sum|, 1).
std::vector<float> rasterizer_accumulate(CoverageRasterizer&& r);

// A box grown by finite points.
struct BoundsBox {
  bool empty = true;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void add(geom::Point p);
  friend bool operator==(const BoundsBox&, const BoundsBox&) = default;
};

// Curve pieces for a second difference |d| at a tolerance: ceil(sqrt(0.75 |d| / tolerance)), 1..100.
uint32_t flatten_count(double second_difference, double tolerance);

// A pen that flattens what it is given and hands each segment to `Sink::segment(p, q)`.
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
    geom::Point prev = p0;
    for (uint32_t i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      const geom::Point q{u * u * p0.x + 2 * t * u * p1.x + t * t * p2.x, u * u * p0.y + 2 * t * u * p1.y + t * t * p2.y};
      sink.segment(prev, q);
      prev = q;
    }
    current = prev;
  }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    const geom::Point p0 = current, p1 = matrix.apply({c1x, c1y}), p2 = matrix.apply({c2x, c2y}),
                      p3 = matrix.apply({x, y});
    const uint32_t n = std::max(flatten_count(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y), tolerance),
                                flatten_count(length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y), tolerance));
    geom::Point prev = p0;
    for (uint32_t i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
      const geom::Point q{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
      sink.segment(prev, q);
      prev = q;
    }
    current = prev;
  }
  void close() {
    if (differs(current, start)) {
      sink.segment(current, start);
      current = start;
    }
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
