#include "geom/project_quad.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::geom::project_quad_test {
namespace {

const std::array<geom::Point, 4> kCorners = {{{10, 20}, {110, 20}, {110, 70}, {10, 70}}};

TEST(Perspective, IdentityAffineAndScaledMatrix) {
  EXPECT_EQ(project_quad(kCorners, {1, 0, 0, 0, 1, 0, 0, 0, 1}), kCorners);

  const auto affine = project_quad(kCorners, {2, 0, 5, 0, 3, -1, 0, 0, 1});
  EXPECT_EQ(affine[2], (geom::Point{225, 209}));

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
  EXPECT_FALSE(std::isfinite(q[0].x));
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
  EXPECT_EQ((*rect_to_quad_homography(frame, quads[1]))[6], 0.0);
  EXPECT_EQ((*rect_to_quad_homography(frame, quads[1]))[7], 0.0);
  EXPECT_NE((*rect_to_quad_homography(frame, quads[2]))[6], 0.0);
}

TEST(Homography, DegenerateFramesAndQuadsHaveNone) {
  const std::array<Point, 4> collinear = {{{0, 0}, {10, 0}, {20, 0}, {0, 10}}};
  const std::array<Point, 4> repeated = {{{0, 0}, {0, 0}, {10, 10}, {0, 10}}};
  const std::array<Point, 4> infinite = {{{0, 0}, {INFINITY, 0}, {10, 10}, {0, 10}}};
  const std::array<Point, 4> concave = {{{0, 0}, {100, 0}, {10, 10}, {0, 100}}};
  const std::array<Point, 4> crossed = {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}};
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, concave));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, crossed));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, collinear));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, repeated));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 10, 10}, infinite));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, 0, 10}, kCorners));
  EXPECT_FALSE(rect_to_quad_homography({0, 0, NAN, 10}, kCorners));
}

TEST(Homography, InverseUndoesTheMapAndRefusesSingularOnes) {
  const Matrix3 m = {1.2, 0.1, 4, -0.2, 0.9, 3, 0.001, 0.002, 1};
  auto inv = invert_matrix3(m);
  ASSERT_TRUE(inv);
  const auto there = project_quad(kCorners, m);
  const auto back = project_quad(there, *inv);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(back[i].x, kCorners[i].x, 1e-9);
    EXPECT_NEAR(back[i].y, kCorners[i].y, 1e-9);
  }
  EXPECT_FALSE(invert_matrix3({0, 0, 5, 0, 0, 5, 0, 0, 1}));
  EXPECT_FALSE(invert_matrix3({1, 2, 0, 2, 4, 0, 0, 0, 1}));
  EXPECT_FALSE(invert_matrix3({NAN, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_FALSE(invert_matrix3({1, 0, NAN, 0, 1, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace qv::geom::project_quad_test
