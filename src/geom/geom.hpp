// The small geometric records everything else is expressed in: integer rectangles (half-open),
// points, 2-D affine transforms and sizes. Plain values, copied freely.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/numeric.hpp"

namespace qv::geom {

// Covers x0 <= x < x1, y0 <= y < y1; empty when x1 <= x0 or y1 <= y0.
struct Rect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  constexpr bool empty() const { return x1 <= x0 || y1 <= y0; }
  // Width and height as 64-bit values, negative taken as 0, so buffer sizing never overflows i32.
  constexpr int64_t width() const { return x1 > x0 ? int64_t{x1} - x0 : 0; }
  constexpr int64_t height() const { return y1 > y0 ? int64_t{y1} - y0 : 0; }
  constexpr uint64_t area() const { return static_cast<uint64_t>(width()) * static_cast<uint64_t>(height()); }
  constexpr bool contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  double x = 0, y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// Points as 2-D vectors, for geometry that offsets, interpolates and scales them.
constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
constexpr Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }

// [a, b, c, d, e, f] maps (x, y) to (a x + c y + e, b x + d y + f).
struct Affine {
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double tx, double ty) { return {{1, 0, 0, 1, tx, ty}}; }
  static constexpr Affine scale(double sx, double sy) { return {{sx, 0, 0, sy, 0, 0}}; }

  constexpr Point apply(Point p) const {
    return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
  }
  // Applies `first` and then *this.
  constexpr Affine then_after(const Affine& first) const {
    const auto& a = m;
    const auto& b = first.m;
    return {{a[0] * b[0] + a[2] * b[1], a[1] * b[0] + a[3] * b[1], a[0] * b[2] + a[2] * b[3],
             a[1] * b[2] + a[3] * b[3], a[0] * b[4] + a[2] * b[5] + a[4], a[1] * b[4] + a[3] * b[5] + a[5]}};
  }
  friend constexpr bool operator==(const Affine&, const Affine&) = default;
};

struct Size {
  uint32_t width = 0, height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Smallest rectangle containing both, empty rectangles ignored; when `a` is empty, `b` unchanged.
constexpr Rect rect_union(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Overlap of two rectangles; an empty result is returned as is (callers test empty()).
constexpr Rect rect_intersect(const Rect& a, const Rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// `r` moved by (dx, dy), each edge saturated to the i32 range: a move towards the plane's edge stops
// there instead of wrapping to the other side.
constexpr Rect rect_translated(const Rect& r, int64_t dx, int64_t dy) {
  return {base::saturating_add_i32(r.x0, dx), base::saturating_add_i32(r.y0, dy),
          base::saturating_add_i32(r.x1, dx), base::saturating_add_i32(r.y1, dy)};
}

// `r` moved outwards by e on every side (inwards for a negative e), each edge saturated to the i32 range.
constexpr Rect rect_grown(const Rect& r, int64_t e) {
  // Any growth beyond 2^33 saturates every edge alike; the clamp keeps the negation below from wrapping.
  const int64_t g = std::clamp<int64_t>(e, -(int64_t{1} << 33), int64_t{1} << 33);
  return {base::saturating_add_i32(r.x0, -g), base::saturating_add_i32(r.y0, -g),
          base::saturating_add_i32(r.x1, g), base::saturating_add_i32(r.y1, g)};
}

// The bounding box of the rectangle's four corners mapped through `m` (as f64), each bound rounded to
// the nearest integer (halves away from zero) and clamped to -2^30..2^30-1; a NaN bound becomes 0. An
// empty rectangle comes back unchanged, whatever the map.
Rect transform_rect(const Affine& m, const Rect& rect);

}  // namespace qv::geom
