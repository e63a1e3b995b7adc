// Plane projective maps as 3 x 3 row-major matrices applied to the column (x, y, 1): four points
// through one, as the transform commands report a matrix transform, the inverse, and the map that
// sends a rectangle's corners to a quad.
#pragma once

#include <array>
#include <optional>

#include "geom/geom.hpp"

namespace qv::geom {

// Row-major m0..m8 applied to the column (x, y, 1). Each point is divided by its own
// w = m6 x + m7 y + m8 without a test, so a corner on the vanishing line comes back non-finite; the
// caller reports what the division gives.
std::array<geom::Point, 4> project_quad(const std::array<geom::Point, 4>& points, const std::array<double, 9>& m);

using Matrix3 = std::array<double, 9>;

// The product a·b: b applied first.
Matrix3 multiply_matrix3(const Matrix3& a, const Matrix3& b);

// The inverse by cofactors; none when the determinant is below 1e-12 in magnitude or not finite.
std::optional<Matrix3> invert_matrix3(const Matrix3& m);

// The map sending (x0, y0), (x1, y0), (x1, y1), (x0, y1) to quad[0..3] in order; none when the
// rectangle has no positive width or height, a number is not finite, or the quad is degenerate (three
// corners collinear, or concave or crossed, which would map the rectangle across its vanishing line).
// A parallelogram gives a matrix without perspective terms.
std::optional<Matrix3> rect_to_quad_homography(const std::array<double, 4>& rect,
                                               const std::array<Point, 4>& quad);

// A quad's corners lifted into the camera space of a pinhole camera, each corner on the plane its two
// vanishing points define at distance 1 along the normal; then the principal point and focal length.
struct CameraQuad {
  std::array<std::array<double, 3>, 4> corners{};
  Point principal;
  double focal = 1;
  friend bool operator==(const CameraQuad&, const CameraQuad&) = default;
};
// `quad` (corners clockwise from the top left) lifted with focal length `focal` (pixels) about
// `principal`.
CameraQuad lift_quad_to_camera(const std::array<Point, 4>& quad, double focal, const Point& principal);
// The focal length for which the quad's two edge directions are perpendicular in space; none when a
// pair of opposite edges is parallel or the vanishing points' product about `principal` is -1 or above.
std::optional<double> focal_length_from_quad(const std::array<Point, 4>& quad, const Point& principal);

// The matrix of an affine [a, b, c, d, e, f]: [[a, c, e], [b, d, f], [0, 0, 1]].
constexpr Matrix3 matrix_of_affine(const Affine& a) {
  return {a.m[0], a.m[2], a.m[4], a.m[1], a.m[3], a.m[5], 0, 0, 1};
}

}  // namespace qv::geom
