#include "geom/project_quad.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::geom {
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

}  // namespace
}  // namespace qv::geom
