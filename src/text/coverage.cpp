// The signed-area coverage rasteriser and the fixed-count edge pen.
#include "text/coverage.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::text {

std::optional<CoverageRasterizer> new_coverage_rasterizer(uint32_t width, uint32_t height) {
  CoverageRasterizer r;
  r.width = width;
  r.height = height;
  try {
    r.accumulation.assign(size_t(width) * size_t(height) + 2, 0.0f);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  return r;
}

namespace {

// The grid as the line walk reads it, loaded once per polyline.
struct Grid {
  float* cells;
  uint32_t stride;
  float width, height;
  explicit Grid(CoverageRasterizer& r)
      : cells(r.accumulation.data()), stride(r.width), width(float(r.width)), height(float(r.height)) {}
};

// The rows of an edge from (x, y) down to `bottom`, y in [top, bottom) of the grid. With `Clamp` each row's
// x is clamped into 0..width with NaN taken to 0: a finite double past float range becomes an infinity,
// two of which can meet in a NaN, and a NaN must neither index a cell nor spread through the sums. An
// edge that stays well inside the grid skips the clamps, which leave its values as they are.
template <bool Clamp>
[[gnu::always_inline]] inline void walk_rows(const Grid& r, float x, float top, float bottom, float dxdy, float dir) {
  const float width = r.width;
  float* cell = r.cells + size_t(uint32_t(top)) * r.stride;
  float row_top = float(uint32_t(top));
  float y = top;
  for (;;) {
    const float row_bottom = std::min(row_top + 1.0f, bottom);
    const float dy = row_bottom - y;
    const float xnext = x + dy * dxdy;
    const float d = dy * dir;
    float x0 = std::min(x, xnext), x1 = std::max(x, xnext);
    if constexpr (Clamp) {
      x0 = std::max(0.0f, std::min(x0, width));
      x1 = std::max(0.0f, std::min(x1, width));
    }
    // floor and ceil of values in 0..width, where truncation is exact. The indices are 32-bit: a float
    // to 64-bit unsigned conversion costs a compare and a branch per row at the base instruction set.
    const uint32_t x0i = uint32_t(x0);
    const float x0floor = float(x0i);
    uint32_t x1i = uint32_t(x1);
    if (float(x1i) < x1) ++x1i;
    if (x1i <= x0i + 1) {
      const float xmf = 0.5f * (x0 + x1) - x0floor;
      cell[x0i] += d - d * xmf;
      cell[x0i + 1] += d * xmf;
    } else {
      const float x1ceil = float(x1i);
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
        const float ds = d * s;
        for (uint32_t k = x0i + 2; k + 1 < x1i; ++k) cell[k] += ds;
        const float a2 = a1 + float(x1i - x0i - 3) * s;
        cell[x1i - 1] += d * (1 - a2 - am);
      }
      cell[x1i] += d * am;
    }
    if (row_bottom >= bottom) break;
    x = xnext;
    y = row_bottom;
    cell += r.stride;
    row_top += 1.0f;
  }
}

[[gnu::always_inline]] inline void draw_line(const Grid& r, geom::Point p0, geom::Point p1) {
  if (!std::isfinite(p0.x) || !std::isfinite(p0.y) || !std::isfinite(p1.x) || !std::isfinite(p1.y) || p0.y == p1.y)
    return;
  float dir = 1.0f;
  float xa = float(p0.x), ya = float(p0.y), xb = float(p1.x), yb = float(p1.y);
  if (!(p0.y < p1.y)) {
    dir = -1.0f;
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const float height = r.height, width = r.width;
  if (yb <= 0 || ya >= height) return;
  const float top = std::max(ya, 0.0f), bottom = std::min(yb, height);
  if (top >= bottom) return;
  const float dxdy = (xb - xa) / (yb - ya);
  float x = xa;
  if (ya < 0) x = xa - ya * dxdy;
  // The clamps are the identity when every row's x lies in 0..width. Each row's x is the one before plus
  // a rounded step, so it strays from the exact line by at most a unit in the last place of the width a
  // row: on a grid at most 4096 wide (units of at most 2^-11) over at most 32 rows that is below 0.02,
  // and the exact line stays within the edge's own span. The slope must be finite: an edge a few
  // subnormals tall overflows it, and an infinite x would index no cell. A glyph's edges, inside its
  // box with a margin, are all of this kind.
  if (bottom - top <= 32.0f && width <= 4096.0f && std::isfinite(dxdy) && std::min(xa, xb) >= 0.25f &&
      std::max(xa, xb) <= width - 0.25f)
    walk_rows<false>(r, x, top, bottom, dxdy, dir);
  else
    walk_rows<true>(r, x, top, bottom, dxdy, dir);
}

}  // namespace

void rasterizer_draw_line(CoverageRasterizer& r, geom::Point p0, geom::Point p1) {
  draw_line(Grid(r), p0, p1);
}

void rasterizer_draw_polyline(CoverageRasterizer& r, geom::Point from, const geom::Point* points,
                              uint32_t n) {
  const Grid grid(r);
  for (uint32_t i = 0; i < n; ++i) {
    draw_line(grid, from, points[i]);
    from = points[i];
  }
}

const CurveWeights& curve_weights() {
  static const CurveWeights table = [] {
    CurveWeights w{};
    for (uint32_t n = 1; n <= CurveWeights::kMaxCount; ++n)
      for (uint32_t i = 1; i <= n; ++i) {
        w.quad[CurveWeights::row(n) + i - 1] = CurveWeights::quad_at(i, n);
        w.cubic[CurveWeights::row(n) + i - 1] = CurveWeights::cubic_at(i, n);
      }
    return w;
  }();
  return table;
}

std::vector<float> rasterizer_accumulate(CoverageRasterizer&& r) {
  std::vector<float> out = std::move(r.accumulation);
  const size_t n = size_t(r.width) * r.height;
  out.resize(n);
  float* const a = out.data();
  float sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Cells no edge touched (outside the outline and inside its fills) leave the sum as it is: four at a
  // time they take one compare and one store instead of four dependent additions. Adding a zero changes
  // only the sign of a zero sum, which the absolute value drops, so this is the serial sum bit for bit.
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  for (; i + 4 <= n; i += 4) {
    if (_mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(a + i), zero)) == 0) {
      _mm_storeu_ps(a + i, _mm_set1_ps(std::min(std::abs(sum), 1.0f)));
      continue;
    }
    // The four running sums in order, as the serial loop adds them; their clamps side by side.
    // _mm_min_ps(one, v) answers v where v is NaN, as std::min(v, 1) does.
    const float s0 = sum + a[i], s1 = s0 + a[i + 1], s2 = s1 + a[i + 2], s3 = s2 + a[i + 3];
    sum = s3;
    const __m128 sums = _mm_setr_ps(s0, s1, s2, s3);
    _mm_storeu_ps(a + i, _mm_min_ps(one, _mm_andnot_ps(_mm_set1_ps(-0.0f), sums)));
  }
#endif
  for (; i < n; ++i) {
    sum += a[i];
    a[i] = std::min(std::abs(sum), 1.0f);
  }
  return out;
}

void BoundsBox::add(geom::Point p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  if (empty) {
    x0 = x1 = p.x;
    y0 = y1 = p.y;
    empty = false;
    return;
  }
  x0 = std::min(x0, p.x);
  y0 = std::min(y0, p.y);
  x1 = std::max(x1, p.x);
  y1 = std::max(y1, p.y);
}

void EdgeListPen::move_to(float x, float y) {
  sx = cx = x;
  sy = cy = y;
}

void EdgeListPen::line_to(float x, float y) {
  edges.push_back({cx, cy, x, y});
  cx = x;
  cy = y;
}

void EdgeListPen::quad_to(float qx, float qy, float x, float y) {
  float px = cx, py = cy;
  for (int k = 1; k <= 8; ++k) {
    float nx = x, ny = y;
    if (k < 8) {
      const float t = float(k) / 8, u = 1 - t;
      nx = u * u * cx + 2 * t * u * qx + t * t * x;
      ny = u * u * cy + 2 * t * u * qy + t * t * y;
    }
    edges.push_back({px, py, nx, ny});
    px = nx;
    py = ny;
  }
  cx = x;
  cy = y;
}

void EdgeListPen::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  float px = cx, py = cy;
  const float ox = cx, oy = cy;
  for (int j = 1; j <= 12; ++j) {
    const float t = float(j) / 12, u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    const float nx = a * ox + b * c1x + c * c2x + d * x, ny = a * oy + b * c1y + c * c2y + d * y;
    edges.push_back({px, py, nx, ny});
    px = nx;
    py = ny;
  }
  cx = px;
  cy = py;
}

void EdgeListPen::close() {
  if (cx != sx || cy != sy) {
    edges.push_back({cx, cy, sx, sy});
    cx = sx;
    cy = sy;
  }
}

}  // namespace qv::text
