// Projective matrices: inversion and its singular cases, and the rectangle-to-quad homography.
#include "geom/matrix3.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::geom {
namespace {

TEST(Matrix3Test, QuadHomographySendsTheFrameCornersToTheQuad) {
  const std::array<Point, 4> quads[] = {
      {Point{10, 20}, Point{110, 20}, Point{110, 70}, Point{10, 70}},     // the frame itself
      {Point{0, 0}, Point{200, 10}, Point{210, 110}, Point{10, 100}},     // parallelogram
      {Point{5, 5}, Point{100, 0}, Point{90, 120}, Point{-10, 80}},       // perspective
  };
  // All three maps go through the same check, within 1e-9 because the corners come from a division
  // by w.
  for (const auto& q : quads) {
    auto m = rect_to_quad_homography(10, 20, 110, 70, q);
    ASSERT_TRUE(m);
    const Point corners[] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
    for (int i = 0; i < 4; ++i) {
      const Point p = apply_matrix3(*m, corners[i]);
      EXPECT_NEAR(p.x, q[i].x, 1e-9);
      EXPECT_NEAR(p.y, q[i].y, 1e-9);
    }
  }
  // The raw entries are compared, without dividing by the last, so the function itself has to
  // scale its result to end in 1.
  auto same = rect_to_quad_homography(10, 20, 110, 70, quads[0]);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((*same)[i], kIdentity3[i], 1e-12);
  // Opposite corners of a parallelogram have equal sums, here (0,0) + (210,110) = (200,10) +
  // (10,100), so no perspective terms are needed. The third quad gives (95,125) against (90,80)
  // and cannot be affine.
  EXPECT_TRUE(affine_form(*rect_to_quad_homography(10, 20, 110, 70, quads[1])));
  EXPECT_FALSE(affine_form(*rect_to_quad_homography(10, 20, 110, 70, quads[2])));
}

TEST(Matrix3Test, DegenerateInputsGiveNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  // In turn: a frame of zero width, four corners on the line y = x, and a corner at infinity.
  EXPECT_FALSE(rect_to_quad_homography(0, 0, 0, 10, {Point{0, 0}, Point{1, 0}, Point{1, 1}, Point{0, 1}}));
  EXPECT_FALSE(rect_to_quad_homography(0, 0, 10, 10, {Point{0, 0}, Point{5, 5}, Point{10, 10}, Point{2, 2}}));
  EXPECT_FALSE(rect_to_quad_homography(0, 0, 10, 10, {Point{0, 0}, Point{inf, 0}, Point{1, 1}, Point{0, 1}}));
  EXPECT_FALSE(invert_matrix3({0, 0, 5, 0, 0, 5, 0, 0, 1}));
  EXPECT_FALSE(invert_matrix3({1, 0, std::nan(""), 0, 1, 0, 0, 0, 1}));
  // The entry 0.001 makes w = 1.007 at (7, -3), so the round trip also exercises the perspective
  // division.
  const Matrix3 m{2, 1, 3, 0, 4, -1, 0.001, 0, 1};
  auto inv = invert_matrix3(m);
  ASSERT_TRUE(inv);
  const Point p = apply_matrix3(*inv, apply_matrix3(m, {7, -3}));
  EXPECT_NEAR(p.x, 7, 1e-9);
  EXPECT_NEAR(p.y, -3, 1e-9);
}

}  // namespace
}  // namespace qv::geom
