/*
 * Checks how four corners are sent through a 3x3 projective matrix, and the functions that build,
 * invert and multiply such matrices. Most tests take one frame, ask for the homography to a target
 * quad or write a matrix by hand, project the frame's corners and compare them with known points.
 * The later tests go on to a camera model: lifting an image quad to 3D corners and recovering a
 * focal length from the picture of a square. Matrices are row-major and act on (x, y, 1), with the
 * last row giving the divisor w. Bad input is expected to give an empty optional, so results are
 * asserted before they are dereferenced wherever failure is in question.
 */
#include "geom/project_quad.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::geom::project_quad_test {
namespace {

// The corners of the frame 10, 20, 110, 70, in the order top left, top right, bottom right, bottom
// left with y downwards. The homography pairs frame corners with quad corners by index, so this
// order has to match the quads below.
const std::array<geom::Point, 4> kCorners = {{{10, 20}, {110, 20}, {110, 70}, {10, 70}}};

TEST(Perspective, IdentityAffineAndScaledMatrix) {
  EXPECT_EQ(project_quad(kCorners, {1, 0, 0, 0, 1, 0, 0, 0, 1}), kCorners);

  // Corner 2 is (110, 70): 2 * 110 + 5 = 225 and 3 * 70 - 1 = 209.
  const auto affine = project_quad(kCorners, {2, 0, 5, 0, 3, -1, 0, 0, 1});
  EXPECT_EQ(affine[2], (geom::Point{225, 209}));

  // A projective matrix is defined only up to a factor. Multiplying by -7.5 scales x, y and w
  // alike and turns w negative, so the quotients must stay the same whatever the sign of w.
  const std::array<double, 9> m = {1.2, 0.1, 4, -0.2, 0.9, 3, 0.001, 0.002, 1};
  std::array<double, 9> scaled = m;
  for (double& v : scaled) v *= -7.5;
  const auto a = project_quad(kCorners, m), b = project_quad(kCorners, scaled);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-9);
    EXPECT_NEAR(a[i].y, b[i].y, 1e-9);
  }
  // Perspective divides each point by its own w.
  EXPECT_DOUBLE_EQ(a[0].x, (1.2 * 10 + 0.1 * 20 + 4) / (0.001 * 10 + 0.002 * 20 + 1));
}

TEST(Perspective, VanishingLineGivesNonFinitePoint) {
  // w = 1 - x / 10 vanishes at the first corner (x = 10) only.
  const auto q = project_quad(kCorners, {1, 0, 0, 0, 1, 0, -0.1, 0, 1});
  // The division by zero is passed on as a non-finite coordinate rather than reported, so callers
  // have to test for it.
  EXPECT_FALSE(std::isfinite(q[0].x));
  // At x = 110, w is 1 - 11 = -10: negative, yet still an ordinary finite point.
  EXPECT_TRUE(std::isfinite(q[1].x));
}

TEST(Homography, SendsTheFrameCornersToTheQuad) {
  const std::array<double, 4> frame{10, 20, 110, 70};
  const std::array<std::array<Point, 4>, 3> quads = {{
      kCorners,                                            // identity
      {{{0, 0}, {200, 10}, {210, 110}, {10, 100}}},        // parallelogram
      {{{5, 5}, {300, 40}, {250, 260}, {-20, 180}}},       // perspective
  }};
  for (const auto& q : quads) {
    // This overload takes the frame as one array of x0, y0, x1, y1.
    auto m = rect_to_quad_homography(frame, q);
    ASSERT_TRUE(m);
    const auto got = project_quad(kCorners, *m);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(got[i].x, q[i].x, 1e-9);
      EXPECT_NEAR(got[i].y, q[i].y, 1e-9);
    }
  }
  // The frame's own corners give the identity.
  const Matrix3 same = *rect_to_quad_homography(frame, kCorners);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(same[i], (Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1})[i], 1e-12);
  // Entries 6 and 7 are the perspective terms. For a parallelogram they must be exactly 0, not
  // merely small, so that a caller can recognise an affine map by comparing with zero.
  EXPECT_EQ((*rect_to_quad_homography(frame, quads[1]))[6], 0.0);
  EXPECT_EQ((*rect_to_quad_homography(frame, quads[1]))[7], 0.0);
  EXPECT_NE((*rect_to_quad_homography(frame, quads[2]))[6], 0.0);
}

// Concave and crossed quads are refused although no three of their corners are in line. A matrix
// through the four pairs exists there, but its line w = 0 would cut through the frame and tear the
// image apart.
TEST(Homography, DegenerateFramesAndQuadsHaveNone) {
  const std::array<Point, 4> collinear = {{{0, 0}, {10, 0}, {20, 0}, {0, 10}}};
  const std::array<Point, 4> repeated = {{{0, 0}, {0, 0}, {10, 10}, {0, 10}}};
  const std::array<Point, 4> infinite = {{{0, 0}, {INFINITY, 0}, {10, 10}, {0, 10}}};
  // The third corner (10, 10) lies inside the triangle formed by the other three.
  const std::array<Point, 4> concave = {{{0, 0}, {100, 0}, {10, 10}, {0, 100}}};
  // The edge from (0, 0) to (10, 10) meets the edge from (10, 0) to (0, 10) at (5, 5).
  const std::array<Point, 4> crossed = {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}};
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, concave));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, crossed));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, collinear));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, repeated));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, infinite));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 0, 10}, kCorners));
  // A NaN edge fails every ordered comparison, so a plain test for x1 <= x0 would let it through.
  EXPECT_FALSE(rect_to_quad_homography({0, 0, NAN, 10}, kCorners));
}

TEST(Homography, InverseUndoesTheMapAndRefusesSingularOnes) {
  const Matrix3 m = {1.2, 0.1, 4, -0.2, 0.9, 3, 0.001, 0.002, 1};
  auto inv = invert_matrix3(m);
  ASSERT_TRUE(inv);
  const auto there = project_quad(kCorners, m);
  // Going there and back through points makes the check independent of how the inverse is scaled.
  const auto back = project_quad(there, *inv);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(back[i].x, kCorners[i].x, 1e-9);
    EXPECT_NEAR(back[i].y, kCorners[i].y, 1e-9);
  }
  EXPECT_FALSE(invert_matrix3({0, 0, 5, 0, 0, 5, 0, 0, 1}));
  // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0.
  EXPECT_FALSE(invert_matrix3({1, 2, 0, 2, 4, 0, 0, 0, 1}));
  EXPECT_FALSE(invert_matrix3({NAN, 0, 0, 0, 1, 0, 0, 0, 1}));
  // Here the NaN sits in the translation, outside the upper left 2x2 block, and must be noticed as
  // well.
  EXPECT_FALSE(invert_matrix3({1, 0, NAN, 0, 1, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace qv::geom::project_quad_test

namespace qv::geom::project_quad_test {
namespace {

TEST(MatrixProduct, ShiftedFrameAndInverseRoundTrip) {
  const std::array<double, 4> frame{10, 20, 110, 70};
  // The frame moved by (-5, -13), without any change of size.
  const std::array<Point, 4> shifted = {{{5, 7}, {105, 7}, {105, 57}, {5, 57}}};
  const Matrix3 m = *rect_to_quad_homography(frame, shifted);
  const Matrix3 want{1, 0, -5, 0, 1, -13, 0, 0, 1};
  // Dividing by the last entry removes the free scale factor before comparing.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i] / m[8], want[i], 1e-12) << i;

  // b is applied first: a translation after a scale moves the scaled point.
  const Matrix3 scale{2, 0, 0, 0, 3, 0, 0, 0, 1}, move{1, 0, 4, 0, 1, 5, 0, 0, 1};
  // The point (1, 1) is scaled to (2, 3) and moved to (6, 8). The other order would give (10, 18).
  // The three zero points only fill up the four that project_quad takes.
  const Matrix3 ab = multiply_matrix3(move, scale);
  EXPECT_EQ(project_quad({{{1, 1}, {0, 0}, {0, 0}, {0, 0}}}, ab)[0], (Point{6, 8}));

  const Matrix3 p{1.2, 0.1, 4, -0.2, 0.9, 3, 0.001, 0.002, 1};
  const Matrix3 id = multiply_matrix3(p, *invert_matrix3(p));
  // Indices 0, 4 and 8 are the diagonal. They must be 1 without any rescaling, so the inverse is a
  // true one and not just one up to a factor.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12) << i;
}

// The rectangle is centred on the principal point (500, 400) and shows no perspective, so it faces
// the camera and all corners share one depth, which the lift sets to 1. With focal length 1000 the
// left edge lies at (400 - 500) / 1000 = -0.1.
TEST(CameraLift, CentredRectangleLiesAtUnitDepth) {
  const std::array<Point, 4> rect = {{{400, 300}, {600, 300}, {600, 500}, {400, 500}}};
  const CameraQuad c = lift_quad_to_camera(rect, 1000, {500, 400});
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(c.corners[k][2], 1.0, 1e-12);
    EXPECT_NEAR(c.corners[k][0], (rect[k].x - 500) / 1000, 1e-12);
    EXPECT_NEAR(c.corners[k][1], (rect[k].y - 400) / 1000, 1e-12);
  }
  EXPECT_EQ(c.principal, (Point{500, 400}));
  EXPECT_EQ(c.focal, 1000);
}

TEST(CameraLift, PerspectiveQuadStaysOnOnePlane) {
  const std::array<Point, 4> q = {{{100, 100}, {500, 150}, {520, 420}, {80, 380}}};
  const CameraQuad c = lift_quad_to_camera(q, 700, {300, 260});
  for (const auto& p : c.corners) {
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    // Each corner projects back onto its image point.
    EXPECT_GT(p[2], 0);
  }
  // Projection is x / z * focal + principal, so each lifted corner has to lie on the ray through
  // its image point, at whatever depth.
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(c.corners[k][0] / c.corners[k][2] * 700 + 300, q[k].x, 1e-9);
    EXPECT_NEAR(c.corners[k][1] / c.corners[k][2] * 700 + 260, q[k].y, 1e-9);
  }
  // The four corners are coplanar: the triple product of three edge vectors vanishes.
  auto sub = [&](size_t a, size_t b) {
    return std::array<double, 3>{c.corners[a][0] - c.corners[b][0], c.corners[a][1] - c.corners[b][1],
                                 c.corners[a][2] - c.corners[b][2]};
  };
  // All three edges start at corner 0. If they lie in one plane, the box they span has no volume.
  const auto e1 = sub(1, 0), e2 = sub(2, 0), e3 = sub(3, 0);
  const double triple = e1[0] * (e2[1] * e3[2] - e2[2] * e3[1]) - e1[1] * (e2[0] * e3[2] - e2[2] * e3[0]) +
                        e1[2] * (e2[0] * e3[1] - e2[1] * e3[0]);
  EXPECT_NEAR(triple, 0.0, 1e-9);
}

TEST(FocalLength, PerpendicularEdgesAndRefusals) {
  // A square turned about both axes in front of a camera of focal length 800 centred on (300, 260):
  // its image gives that focal length back.
  const double ay = 0.5, ax = 0.35, f = 800;
  std::array<Point, 4> image{};
  const std::array<std::array<double, 2>, 4> square = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
  for (size_t k = 0; k < 4; ++k) {
    const double x = square[k][0], y = square[k][1];
    // The square is turned by ay about the y axis, then by ax about the x axis. The added 6 pushes
    // it away from the camera, so z2 stays above 5 and the division below is sound for every
    // corner.
    const double x1 = x * std::cos(ay), z1 = -x * std::sin(ay);
    const double y2 = y * std::cos(ax) - z1 * std::sin(ax), z2 = y * std::sin(ax) + z1 * std::cos(ax) + 6;
    image[k] = {300 + f * x1 / z2, 260 + f * y2 / z2};
  }
  // The images of two perpendicular edge directions have vanishing points whose offsets from the
  // centre have the dot product -f * f. That is why both points must be finite and the product
  // negative.
  const auto found = focal_length_from_quad(image, {300, 260});
  ASSERT_TRUE(found);
  EXPECT_NEAR(*found, f, 1e-6);
  const std::array<std::array<Point, 4>, 3> refused = {{
      {{{0, 0}, {100, 0}, {120, 80}, {-20, 80}}},       // top and bottom parallel
      {{{0, 0}, {100, 10}, {100, 60}, {0, 100}}},       // left and right parallel
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}},       // a rectangle: both at infinity
  }};
  // Parallel edges in the image put a vanishing point at infinity, which leaves no finite pair to
  // solve for f.
  for (const auto& q : refused) EXPECT_FALSE(focal_length_from_quad(q, {50, 50}));
  // Seen from far off centre both vanishing points lie on one side: no focal length.
  EXPECT_FALSE(focal_length_from_quad(image, {-100000, -100000}));
}

}  // namespace
}  // namespace qv::geom::project_quad_test
