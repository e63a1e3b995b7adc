/*
 * Builds and inverts 3x3 projective maps stored row by row and applied to column vectors (x, y,
 * 1). A rectangle is mapped onto a quad by way of the unit square, and the inverter doubles as the
 * test that the result is usable. Input that is degenerate or not finite gives nullopt.
 */
#include "geom/matrix3.hpp"

#include <cmath>

namespace qv::geom {

std::optional<Matrix3> invert_matrix3(const Matrix3& m) {
  for (double v : m)
    if (!std::isfinite(v)) return std::nullopt;
  const double c0 = m[4] * m[8] - m[5] * m[7];
  const double c1 = m[5] * m[6] - m[3] * m[8];
  const double c2 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
  // The negated comparison also rejects a NaN determinant, which a plain `< 1e-12` would let
  // through.
  if (!(std::abs(det) >= 1e-12) || !std::isfinite(det)) return std::nullopt;
  const double k = 1.0 / det;
  Matrix3 r{c0 * k,
            (m[2] * m[7] - m[1] * m[8]) * k,
            (m[1] * m[5] - m[2] * m[4]) * k,
            c1 * k,
            (m[0] * m[8] - m[2] * m[6]) * k,
            (m[2] * m[3] - m[0] * m[5]) * k,
            c2 * k,
            (m[1] * m[6] - m[0] * m[7]) * k,
            (m[0] * m[4] - m[1] * m[3]) * k};
  // Finite input can still overflow in the cofactor products, so the result is checked again.
  for (double v : r)
    if (!std::isfinite(v)) return std::nullopt;
  return r;
}

namespace {

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return r;
}

}  // namespace

std::optional<Matrix3> rect_to_quad_homography(double x0, double y0, double x1, double y1,
                                               const std::array<Point, 4>& quad) {
  const double w = x1 - x0, h = y1 - y0;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  for (const Point& p : quad)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  // The unit square onto the quad, corners (0,0), (1,0), (1,1), (0,1) in that order.
  const Point &p0 = quad[0], &p1 = quad[1], &p2 = quad[2], &p3 = quad[3];
  const double sx = p0.x - p1.x + p2.x - p3.x, sy = p0.y - p1.y + p2.y - p3.y;
  double g = 0, hh = 0;
  // A parallelogram gives zero sums and stays affine. For (0,0), (4,0), (3,1), (1,1), sx = -2, sy
  // = 0 and den = -2, so g = 0 and hh = 1.
  if (sx != 0 || sy != 0) {
    const double dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dy1 = p1.y - p2.y, dy2 = p3.y - p2.y;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (den == 0) return std::nullopt;
    g = (sx * dy2 - dx2 * sy) / den;
    hh = (dx1 * sy - sx * dy1) / den;
  }
  const Matrix3 square{p1.x - p0.x + g * p1.x, p3.x - p0.x + hh * p3.x, p0.x,
                       p1.y - p0.y + g * p1.y, p3.y - p0.y + hh * p3.y, p0.y,
                       g,                      hh,                      1};
  const Matrix3 to_unit{1 / w, 0, -x0 / w, 0, 1 / h, -y0 / h, 0, 0, 1};
  // The right-hand factor acts first: rectangle to unit square, then square to quad.
  const Matrix3 m = multiply(square, to_unit);
  // Catches collapsed quads that skipped the `den` test, such as four equal corners.
  if (!invert_matrix3(m)) return std::nullopt;
  return m;
}

std::optional<Affine> affine_form(const Matrix3& m) {
  if (!(std::abs(m[6]) < 1e-12) || !(std::abs(m[7]) < 1e-12) || m[8] == 0) return std::nullopt;
  const double k = m[8];
  // Affine lists its coefficients column by column, hence the order 0, 3, 1, 4, 2, 5.
  return Affine{{m[0] / k, m[3] / k, m[1] / k, m[4] / k, m[2] / k, m[5] / k}};
}

}  // namespace qv::geom
