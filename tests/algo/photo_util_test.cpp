/*
 * Checks the mosaic tile distance and the normal equations by properties rather than stored
 * results. The distance has to stay between 0 and half the pitch, repeat exactly, and change by
 * about a pixel per pixel beside a line. The equations start as zeros, take their matrix and
 * right-hand side from the caller, gain anchors on the diagonal, and are then solved; without
 * enough constraints the solver returns nothing.
 */
#include "algo/photo_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/fault.hpp"

namespace qv::algo::photo_util_test {
namespace {

TEST(MosaicTileDistance, StaysWithinHalfAPitchAndRepeatsForTheSameInputs) {
  // The grid crosses zero, so negative coordinates are covered, and its fractional steps land on
  // varied positions within a pixel.
  for (const float a : {2.0f, 12.0f, 100.0f})
    for (float y = -40.5f; y < 40; y += 3.25f)
      for (float x = -40.5f; x < 40; x += 1.75f) {
        const float d = mosaic_tile_distance(a, x, y);
        ASSERT_GE(d, 0.0f);
        ASSERT_LE(d, a / 2);
        ASSERT_EQ(d, mosaic_tile_distance(a, x, y));
      }
}

TEST(MosaicTileDistance, GrowsByAboutAPixelAcrossALine) {
  // Along a row, somewhere the distance reaches a line and grows again by about one per pixel.
  const float a = 40;
  int near_line = 0;
  for (float x = 0.5f; x < 400; x += 1) {
    const float d0 = mosaic_tile_distance(a, x, 20.5f), d1 = mosaic_tile_distance(a, x + 1, 20.5f);
    // Only pairs close to a line are compared. The count of such pairs keeps the test from passing
    // because no line was ever met.
    if (d0 < 3 && d1 < 4) {
      EXPECT_LT(std::fabs(d1 - d0), 1.6f);
      ++near_line;
    }
  }
  EXPECT_GT(near_line, 0);
}

TEST(NormalEquations, AnchorsAddToTheDiagonalOnlyAndPinTheSolution) {
  const NormalEquations none = new_normal_equations(0);
  EXPECT_TRUE(none.matrix.empty() && none.rhs.empty());
  NormalEquations eq = new_normal_equations(3);
  eq.rhs = {1, 2, 3};
  add_zero_anchor(eq, 1, 1.0);
  add_zero_anchor(eq, 1, 1.0);
  // Index 4 is row 1, column 1 of the row-major 3 x 3 matrix. The two calls add up there to 0.5
  // and leave the right-hand side alone.
  for (size_t k = 0; k < 9; ++k) EXPECT_EQ(eq.matrix[k], k == 4 ? 0.5 : 0.0) << k;
  EXPECT_EQ(eq.rhs, (std::vector<double>{1, 2, 3}));
  // x0 - x1 = 2 alone has no single solution; anchoring x1 makes it x = (2, 0).
  NormalEquations two = new_normal_equations(2);
  // The rows are negatives of each other, so the matrix is singular. Any positive amount w added
  // to the last entry turns the sum of the two equations into w x1 = 0, which gives x1 = 0 and x0
  // = 2 whatever w is.
  two.matrix = {1, -1, -1, 1};
  two.rhs = {2, -2};
  EXPECT_FALSE(solve_linear_system(2, two.matrix, two.rhs));
  add_zero_anchor(two, 1, 2.0);
  const auto x = solve_linear_system(2, two.matrix, two.rhs);
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 2.0, 1e-12);
  EXPECT_NEAR((*x)[1], 0.0, 1e-12);
  // Two unknowns have indices 0 and 1, so index 2 is a caller's error and throws.
  EXPECT_THROW(add_zero_anchor(two, 2, 1.0), base::InternalFault);
}

}  // namespace
}  // namespace qv::algo::photo_util_test
