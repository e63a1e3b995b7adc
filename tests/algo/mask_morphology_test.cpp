// Growing and shrinking coverage by the exact distance: the anti-aliased rim, the 0.5 threshold, the
// buffer's edge, and shrinking as the mirror of growing.
#include "algo/mask_morphology.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::algo {
namespace {

TEST(MaskMorphologyTest, GrowthFollowsTheEuclideanDistance) {
  constexpr uint32_t w = 21, h = 21;
  std::vector<float> one(w * h, 0.0f);
  one[10 * w + 10] = 0.5f;  // at the threshold: counts as covered
  const std::vector<float> grown = expand_mask(one, w, h, 2.0f);
  const struct {
    uint32_t x, y;
    float expected;
  } cases[] = {{10, 10, 1.0f}, {12, 10, 1.0f}, {13, 10, 0.0f}, {12, 12, float(3 - std::sqrt(8.0))},
               {11, 12, float(3 - std::sqrt(5.0))}, {0, 0, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(grown[c.y * w + c.x], c.expected, 1e-6) << c.x << "," << c.y;

  std::vector<float> below(w * h, 0.0f);
  below[10 * w + 10] = 0.49f;
  EXPECT_EQ(expand_mask(below, w, h, 2.0f), below) << "below the threshold nothing grows; old values stay";
  EXPECT_EQ(expand_mask(one, w, h, 0.0f), one);
  EXPECT_EQ(expand_mask(one, w, h, std::nanf("")), one);
}

TEST(MaskMorphologyTest, ShrinkingMirrorsGrowingAndTheBufferEdgeIsNoBoundary) {
  constexpr uint32_t w = 12, h = 9;
  std::vector<float> full(w * h, 1.0f);
  EXPECT_EQ(contract_mask(full, w, h, 3.0f), full) << "the edge of the buffer does not eat into it";
  std::vector<float> hole = full;
  hole[4 * w + 6] = 0.0f;
  const std::vector<float> shrunk = contract_mask(hole, w, h, 1.0f);
  EXPECT_EQ(shrunk[4 * w + 7], 0.0f);
  EXPECT_NEAR(shrunk[5 * w + 7], float(std::sqrt(2.0) - 1), 1e-6);
  EXPECT_EQ(shrunk[4 * w + 9], 1.0f);
}

}  // namespace
}  // namespace qv::algo
