/*
 * Carries points and rectangles through 3 x 3 projective matrices, and recovers a pinhole camera
 * view from the four corners of a quad. The rectangle-to-quad map is built in two stages,
 * rectangle to unit square and square to quad, which are multiplied into one matrix and then
 * tested for an inverse and for a consistent sign of w. The camera functions both start from the
 * quad's two vanishing points: one derives a focal length from them, the other uses a given focal
 * length to place the corners in space. No function keeps state.
 */
#include "geom/project_quad.hpp"

#include <algorithm>
#include <cmath>

namespace qv::geom {

std::array<geom::Point, 4> project_quad(const std::array<geom::Point, 4>& points, const std::array<double, 9>& m) {
  std::array<geom::Point, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    const double x = points[i].x, y = points[i].y;
    const double w = m[6] * x + m[7] * y + m[8];
    out[i].x = (m[0] * x + m[1] * y + m[2]) / w;
    out[i].y = (m[3] * x + m[4] * y + m[5]) / w;
  }
  return out;
}

// The result is built in its own array, so either operand may be the variable the caller assigns
// the product to.
Matrix3 multiply_matrix3(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return r;
}

std::optional<Matrix3> invert_matrix3(const Matrix3& m) {
  // These cofactors of the first row serve twice: they expand the determinant, and they form the
  // first column of the inverse, because the adjugate is the transposed cofactor matrix.
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const double k = 1.0 / det;
  Matrix3 r{c00 * k,
            (m[2] * m[7] - m[1] * m[8]) * k,
            (m[1] * m[5] - m[2] * m[4]) * k,
            c01 * k,
            (m[0] * m[8] - m[2] * m[6]) * k,
            (m[2] * m[3] - m[0] * m[5]) * k,
            c02 * k,
            (m[1] * m[6] - m[0] * m[7]) * k,
            (m[0] * m[4] - m[1] * m[3]) * k};
  // A determinant that passes the test can still give entries that overflow, so each one is
  // checked before the matrix is handed out.
  for (double v : r)
    if (!std::isfinite(v)) return std::nullopt;
  return r;
}

namespace {

// The map sending the unit square's corners (0,0), (1,0), (1,1), (0,1) to the quad.
std::optional<Matrix3> square_to_quad(const std::array<Point, 4>& q) {
  const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x, dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
  // How far the quad is from a parallelogram. For (0,0), (2,0), (1,1), (0,1) this gives sx = -1
  // and sy = 0, hence g = 0 and h = 1; the corner (1,1) then has w = 2 and maps to (2/2, 2/2) =
  // (1,1). When both sums are zero, g and h vanish and the map is affine.
  const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
  const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
  const double den = dx1 * dy2 - dx2 * dy1;
  if (!std::isfinite(den) || std::abs(den) < 1e-12) return std::nullopt;
  const double g = (sx * dy2 - dx2 * sy) / den;
  const double h = (dx1 * sy - sx * dy1) / den;
  return Matrix3{q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + h * q[3].x, q[0].x,
                 q[1].y - q[0].y + g * q[1].y, q[3].y - q[0].y + h * q[3].y, q[0].y,
                 g,                            h,                            1};
}

// Twice the signed area of the triangle (a, b, c).
double cross(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

}  // namespace

std::optional<Matrix3> rect_to_quad_homography(const std::array<double, 4>& rect, const std::array<Point, 4>& quad) {
  const double w = rect[2] - rect[0], h = rect[3] - rect[1];
  // A rectangle with swapped or equal edges is refused here, which also keeps the divisions by w
  // and h below defined.
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return std::nullopt;
  for (const Point& p : quad)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  // The four consecutive triples are all the ways to pick three of four corners, so this finds any
  // collinear three and also any two corners that coincide.
  for (int i = 0; i < 4; ++i)
    if (std::abs(cross(quad[i], quad[(i + 1) % 4], quad[(i + 2) % 4])) < 1e-12) return std::nullopt;
  auto s = square_to_quad(quad);
  if (!s) return std::nullopt;
  // Rectangle to unit square, then the square to the quad.
  const Matrix3 to_unit{1 / w, 0, -rect[0] / w, 0, 1 / h, -rect[1] / h, 0, 0, 1};
  // The right-hand factor acts first. For the rectangle 10, 20, 30, 60 it takes (30, 20) to (1.5 -
  // 0.5, 0.5 - 0.5) = (1, 0), which the left factor sends to quad[1].
  const Matrix3 m = multiply_matrix3(*s, to_unit);
  // Only the success of the inversion matters; the inverse itself is dropped.
  if (!invert_matrix3(m)) return std::nullopt;
  // A concave or crossed quad puts the vanishing line through the rectangle: its corners then lie on
  // both sides of it, and the rectangle would map onto an unbounded area.
  int positive = 0;
  for (const auto& [x, y] : {std::pair{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}})
    positive += m[6] * x + m[7] * y + m[8] > 0;
  // A matrix and its negative map points alike, so four equal signs pass either way. The concave
  // quad (0,0), (1,0), (0.2,0.2), (0,1) has g = h = -4/3, so w is positive at the first corner
  // only and the count of 1 is refused.
  if (positive != 0 && positive != 4) return std::nullopt;
  return m;
}

namespace {

using Vec3 = std::array<double, 3>;

// In homogeneous coordinates this one product does two jobs: of two points it gives the line
// through them, of two lines the point where they meet.
Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 lifted(const Point& p) { return {p.x, p.y, 1.0}; }

// The meeting points of the top and bottom edges and of the left and right edges, homogeneous.
std::array<Vec3, 2> quad_vanishing_points(const std::array<Point, 4>& q) {
  // Parallel edges need no special case here: their meeting point comes out with a third component
  // of zero. The unit square's top and bottom edges give (-1, 0, 0), a pure direction along x.
  const Vec3 top = cross3(lifted(q[0]), lifted(q[1])), bottom = cross3(lifted(q[3]), lifted(q[2]));
  const Vec3 left = cross3(lifted(q[0]), lifted(q[3])), right = cross3(lifted(q[1]), lifted(q[2]));
  return {cross3(top, bottom), cross3(left, right)};
}

}  // namespace

// Turns each vanishing point into the direction its edge pair has in space, takes the cross
// product of the two as the plane's normal, and stretches each corner's viewing ray until it meets
// that plane. `focal` must not be zero, since it divides the image offsets.
CameraQuad lift_quad_to_camera(const std::array<Point, 4>& quad, double focal, const Point& principal) {
  const auto vanishing = quad_vanishing_points(quad);
  std::array<Vec3, 2> dirs{};
  for (size_t i = 0; i < 2; ++i) {
    const Vec3& v = vanishing[i];
    // The test is relative to the size of the vector, so a meeting point more than about 1e9
    // pixels away counts as infinite and is never divided by a tiny third component.
    if (std::max(std::abs(v[0]) + std::abs(v[1]), 1.0) * 1e-9 > std::abs(v[2])) {
      // At infinity: the edges are parallel in the image, so the direction lies in the image plane.
      const double len = std::max(std::hypot(v[0], v[1]), 1e-300);
      dirs[i] = {v[0] / len, v[1] / len, 0.0};
    } else {
      const double u = (v[0] / v[2] - principal.x) / focal, w = (v[1] / v[2] - principal.y) / focal;
      const double len = std::max(std::sqrt(u * u + w * w + 1.0), 1e-300);
      dirs[i] = {u / len, w / len, 1.0 / len};
    }
  }
  Vec3 n = cross3(dirs[0], dirs[1]);
  const double nl = std::max(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-300);
  for (double& c : n) c /= nl;
  CameraQuad out;
  for (size_t k = 0; k < 4; ++k) {
    const Vec3 r{(quad[k].x - principal.x) / focal, (quad[k].y - principal.y) / focal, 1.0};
    // The sign of the normal depends on the corner order; taking the magnitude keeps the scale
    // positive, so each corner stays in front of the camera with z = s. The floor limits the scale
    // to 1e9 for a ray that almost runs along the plane.
    const double s = 1.0 / std::max(std::abs(n[0] * r[0] + n[1] * r[1] + n[2] * r[2]), 1e-9);
    out.corners[k] = {s * r[0], s * r[1], s * r[2]};
  }
  out.principal = principal;
  out.focal = focal;
  return out;
}

std::optional<double> focal_length_from_quad(const std::array<Point, 4>& quad, const Point& principal) {
  const auto v = quad_vanishing_points(quad);
  if (!(std::abs(v[0][2]) >= 1e-9) || !(std::abs(v[1][2]) >= 1e-9)) return std::nullopt;
  const double ax = v[0][0] / v[0][2] - principal.x, ay = v[0][1] / v[0][2] - principal.y;
  const double bx = v[1][0] / v[1][2] - principal.x, by = v[1][1] / v[1][2] - principal.y;
  // With image offsets a and b, the directions (a, f) and (b, f) are perpendicular when a·b + f² =
  // 0. Offsets (1000, 0) and (-250, 0) give p = -250000 and a focal length of 500.
  const double p = ax * bx + ay * by;
  if (!(p < -1.0) || !std::isfinite(p)) return std::nullopt;
  return std::sqrt(-p);
}

}  // namespace qv::geom
