// 3 x 3 projective matrices (row-major, applied to the column (x, y, 1) with division by the third
// coordinate): inversion, application, and the homography that carries a rectangle onto a quad.
#pragma once

#include <array>
#include <optional>

#include "geom/geom.hpp"

namespace qv::geom {

using Matrix3 = std::array<double, 9>;

inline constexpr Matrix3 kIdentity3{1, 0, 0, 0, 1, 0, 0, 0, 1};

// [a c e; b d f; 0 0 1] of an affine map.
constexpr Matrix3 matrix3_from_affine(const Affine& a) {
  return {a.m[0], a.m[2], a.m[4], a.m[1], a.m[3], a.m[5], 0, 0, 1};
}

// The inverse; none when |determinant| < 1e-12 or an entry is not finite.
std::optional<Matrix3> invert_matrix3(const Matrix3& m);

// (x, y) through the matrix, divided by w without a test (w = 0 gives infinities or NaN). Inline: the
// warps call it for every pixel.
inline Point apply_matrix3(const Matrix3& m, Point p) {
  const double w = m[6] * p.x + m[7] * p.y + m[8];
  return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

// The matrix sending (x0, y0), (x1, y0), (x1, y1), (x0, y1) to quad[0..3]; none when the frame has no
// area, a coordinate is not finite or the quad is degenerate (the map cannot be inverted).
std::optional<Matrix3> rect_to_quad_homography(double x0, double y0, double x1, double y1,
                                               const std::array<Point, 4>& quad);

// The affine form of a matrix without perspective (both bottom-row entries left of the corner below
// 1e-12 in magnitude): the first two rows divided by the corner entry. None otherwise.
std::optional<Affine> affine_form(const Matrix3& m);

}  // namespace qv::geom
