// The signed-area coverage rasteriser and the fixed-count edge pen.
#include "text/coverage.hpp"

#include <algorithm>
#include <cmath>
#include <new>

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

std::vector<float> rasterizer_accumulate(CoverageRasterizer&& r) {
  std::vector<float> out = std::move(r.accumulation);
  const size_t n = size_t(r.width) * r.height;
  out.resize(n);
  float sum = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += out[i];
    out[i] = std::min(std::abs(sum), 1.0f);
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

uint32_t flatten_count(double second_difference, double tolerance) {
  const double root = std::sqrt(0.75 * second_difference / tolerance);
  if (!(root > 0)) return 1;  // zero, negative or NaN
  if (root >= 100) return 100;
  const uint32_t t = uint32_t(root);  // ceil without a libm call
  return double(t) < root ? t + 1 : t;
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
