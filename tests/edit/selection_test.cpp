// Selection coverage: a new shape met with the existing selection, and feathering.
#include "edit/selection.hpp"

#include <gtest/gtest.h>

namespace qv::edit {
namespace {

TEST(Selection, CombineAndFeather) {
  const geom::Rect r{0, 0, 4, 1};
  const std::vector<float> values{0, 0.5f, 1, 0.25f};
  raster::Surface existing = new_selection_surface();
  fill_rect_shared(existing, {0, 0, 4, 1}, 0.5f);
  // Subtract takes the new coverage away from the old: 0.5 - 0.25 = 0.25 at the last pixel, while
  // 0.5 - 1 stops at 0.
  auto sub = combine_selection(&existing, values, r, SelectionMode::Subtract);
  ASSERT_TRUE(sub);
  const auto got = mask_region_f32(&*sub, r);
  EXPECT_NEAR(got[0], 0.5f, 1e-2f);
  EXPECT_EQ(got[2], 0.0f);
  EXPECT_NEAR(got[3], 0.25f, 1e-2f);
  // With no existing selection there is nothing to intersect, so no surface comes back.
  EXPECT_FALSE(combine_selection(nullptr, values, r, SelectionMode::Intersect));

  std::vector<float> plane(9, 0.0f);
  plane[4] = 1.0f;
  std::vector<float> same = plane;
  feather_mask(same, 3, 3, 0.1f);  // sigma 0.05: unchanged
  EXPECT_EQ(same, plane);
  // Sigma is 1 here, enough to spread the centre into the corners; opposite corners must receive
  // equal shares.
  feather_mask(plane, 3, 3, 2.0f);
  EXPECT_LT(plane[4], 1.0f);
  EXPECT_GT(plane[0], 0.0f);
  EXPECT_FLOAT_EQ(plane[0], plane[8]);
}

}  // namespace
}  // namespace qv::edit
