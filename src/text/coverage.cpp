// The signed-area coverage rasteriser and the fixed-count edge pen.
#include "text/coverage.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::text {

std::optional<CoverageRasterizer> new_coverage_rasterizer(uint32_t width, uint32_t height) {
  CoverageRasterizer r;
  if (!reset_coverage_rasterizer(r, width, height)) return std::nullopt;
  return r;
}

bool reset_coverage_rasterizer(CoverageRasterizer& r, uint32_t width, uint32_t height) {
  r.width = width;
  r.height = height;
  r.ox = r.oy = 0;
  try {
    r.accumulation.assign(coverage_row_stride(width) * size_t(height), 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

namespace {

// The grid as the line walk reads it, in the frame of the lines drawn (see CoverageRasterizer), loaded
// once per polyline.
struct Grid {
  float* origin;  // the cell of the frame's (0, 0); only cells inside the grid are ever written
  ptrdiff_t stride;
  int32_t oy;
  float xmin, xmax, ymin, ymax;
  explicit Grid(CoverageRasterizer& r)
      : origin(r.accumulation.data() + r.ox),
        stride(ptrdiff_t(coverage_row_stride(r.width))),
        oy(r.oy),
        xmin(float(std::max<int64_t>(0, -int64_t(r.ox)))),
        xmax(float(int64_t(r.width) - r.ox)),
        ymin(float(std::max<int64_t>(0, -int64_t(r.oy)))),
        ymax(float(int64_t(r.height) - r.oy)) {}
};

// The rows of an edge from (xa, ya) with slope dxdy, y in [top, bottom) of the grid (top >= ya). Each
// row's x where it enters and leaves is taken from the start, xa + (y - ya) dxdy, not stepped from the
// row before, so it does not matter which row the walk starts at. With `Clamp` each row's x is clamped
// into xmin..xmax with NaN taken to xmin: a finite double past float range becomes an infinity, two of
// which can meet in a NaN, and a NaN must neither index a cell nor spread through the sums. An edge that
// stays well inside the grid skips the clamps, which leave its values as they are.
template <bool Clamp>
[[gnu::always_inline]] inline void walk_rows(const Grid& r, float xa, float ya, float top, float bottom,
                                             float dxdy, float dir) {
  const float xmin = r.xmin, xmax = r.xmax;
  const uint32_t first = uint32_t(top);
  float* cell = r.origin + (ptrdiff_t(first) + r.oy) * r.stride;
  float row_top = float(first);
  float y = top;
  float x = top == ya ? xa : xa + (top - ya) * dxdy;
  for (;;) {
    const float row_bottom = std::min(row_top + 1.0f, bottom);
    const float dy = row_bottom - y;
    const float xnext = xa + (row_bottom - ya) * dxdy;
    const float d = dy * dir;
    float x0 = std::min(x, xnext), x1 = std::max(x, xnext);
    if constexpr (Clamp) {
      x0 = std::max(xmin, std::min(x0, xmax));
      x1 = std::max(xmin, std::min(x1, xmax));
    }
    // floor and ceil of values in 0..xmax, where truncation is exact. The indices are 32-bit: a float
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
  // Wholly above or below the grid, or a frame whose every x lies right of it (which covers no cell).
  if (yb <= r.ymin || ya >= r.ymax || r.xmax < r.xmin) return;
  const float top = std::max(ya, r.ymin), bottom = std::min(yb, r.ymax);
  if (top >= bottom) return;
  const float dxdy = (xb - xa) / (yb - ya);
  // The clamps are the identity when every row's x lies in xmin..xmax. Each row's x is xa plus one
  // rounded product, so it strays from the exact line by a few units in the last place of its
  // magnitude: below 0.002 while the edge stays within 4096 of the frame's origin, and the exact line
  // stays within the edge's own span. The slope must be finite: an edge a few subnormals tall overflows
  // it, and an infinite x would index no cell. A glyph's edges, inside its box with a margin, are all of
  // this kind.
  if (std::isfinite(dxdy) && std::min(xa, xb) >= r.xmin + 0.25f && std::max(xa, xb) <= r.xmax - 0.25f &&
      std::max(xa, xb) <= 4096.0f)
    walk_rows<false>(r, xa, ya, top, bottom, dxdy, dir);
  else
    walk_rows<true>(r, xa, ya, top, bottom, dxdy, dir);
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

std::vector<float> rasterizer_accumulate(CoverageRasterizer&& r, const uint8_t* rows) {
  std::vector<float> out = std::move(r.accumulation);
  const size_t w = r.width, stride = coverage_row_stride(r.width);
  float* const a = out.data();
  // Row y's coverage goes to y * w, in place. Its groups of four run past the row's end into its spare
  // cells, and what they write past the row lands at the start of the next row's output, written again
  // when that row is summed: every write stays before the next row's cells at (y + 1) * stride, and each
  // group of the row's own cells is read before anything is written over it.
  for (size_t y = 0; y < r.height; ++y) {
    if (rows && !rows[y]) continue;
    const float* in = a + y * stride;
    float* dst = a + y * w;
    float sum = 0;
#if defined(__SSE2__)
    // Cells no edge touched (outside the outline and inside its fills) leave the sum as it is: four at
    // a time they take one compare and one store instead of four dependent additions. Adding a zero
    // changes only the sign of a zero sum, which the absolute value drops, so this is the serial sum
    // bit for bit.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (size_t i = 0; i < w; i += 4) {
      const __m128 cells = _mm_loadu_ps(in + i);
      if (_mm_movemask_ps(_mm_cmpneq_ps(cells, zero)) == 0) {
        _mm_storeu_ps(dst + i, _mm_set1_ps(std::min(std::abs(sum), 1.0f)));
        continue;
      }
      // The four running sums in order, as the serial loop adds them; their clamps side by side.
      // _mm_min_ps(one, v) answers v where v is NaN, as std::min(v, 1) does.
      const float s0 = sum + in[i], s1 = s0 + in[i + 1], s2 = s1 + in[i + 2], s3 = s2 + in[i + 3];
      sum = s3;
      const __m128 sums = _mm_setr_ps(s0, s1, s2, s3);
      _mm_storeu_ps(dst + i, _mm_min_ps(one, _mm_andnot_ps(_mm_set1_ps(-0.0f), sums)));
    }
#else
    for (size_t i = 0; i < w; ++i) {
      sum += in[i];
      dst[i] = std::min(std::abs(sum), 1.0f);
    }
#endif
  }
  out.resize(w * r.height);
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
