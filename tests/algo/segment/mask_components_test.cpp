// Mask components, cleaning and trimming.
#include "algo/segment/mask_components.hpp"

#include <gtest/gtest.h>

namespace qv::algo::mask_components_test {
namespace {

// Checks the clean-up steps for binary masks on grids small enough to read by eye. Labelling
// groups non-zero pixels into components, cleaning drops small components and fills holes, seeding
// keeps the components a seed touches, and trimming shrinks a mask to its covered box. Masks are
// row-major bytes, and rectangles exclude their right and bottom edges.
TEST(MaskComponents, LabelsInScanOrderWithSizes) {
  // Diagonal neighbours join; the second component starts later in the scan.
  const std::vector<uint8_t> m{1, 0, 0, 5,  //
                               0, 1, 0, 5,  //
                               0, 0, 0, 0};
  const MaskComponents c = label_components(m, 4, 3);
  EXPECT_EQ(c.labels, (std::vector<uint32_t>{1, 0, 0, 2, 0, 1, 0, 2, 0, 0, 0, 0}));
  // Entry 0 stands for the background and stays 0 although eight pixels are unset, so a label
  // indexes its size directly.
  EXPECT_EQ(c.sizes, (std::vector<uint64_t>{0, 2, 2}));
}

TEST(MaskComponents, CleanDropsSpecksByFraction) {
  const uint32_t w = 120, h = 30;
  // The limit is a share of the largest component: 0.1 of 1000 is 100, so a speck of 100 stays and
  // one of 99 goes.
  for (const uint32_t second : {99u, 100u}) {
    std::vector<uint8_t> m(w * h, 0);
    for (uint32_t i = 0; i < 1000; ++i) m[(i / 50) * w + i % 50] = 1;  // 50 x 20 block
    for (uint32_t i = 0; i < second; ++i) m[(i / 10) * w + 60 + i % 10] = 1;
    const std::vector<uint8_t> out = clean_mask(m, w, h, 0.1f, 0.0f);
    EXPECT_EQ(out[60], second == 100 ? 1 : 0) << second;
    EXPECT_EQ(out[0], 1);
  }
  // An empty mask has no largest component to measure against and must stay empty, even with the
  // hole fraction at 1.
  EXPECT_EQ(clean_mask(std::vector<uint8_t>(16, 0), 4, 4, 0.1f, 1.0f), std::vector<uint8_t>(16, 0));
}

TEST(MaskComponents, CleanFillsEnclosedHolesOnly) {
  // A ring with a one-pixel hole, and a notch that reaches the border.
  const std::vector<uint8_t> m{0, 1, 1, 1, 0,  //
                               1, 1, 0, 1, 1,  //
                               1, 1, 1, 1, 1,  //
                               1, 1, 1, 1, 1};
  const std::vector<uint8_t> out = clean_mask(m, 5, 4, 0.0f, 0.5f);
  // Pixel 7 is closed in on all sides and gets filled. The two corners are just as small but touch
  // the border, so they stay open.
  EXPECT_EQ(out[7], 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(clean_mask(m, 5, 4, 0.0f, 0.0f)[7], 0);  // threshold 0 fills nothing
}

TEST(MaskComponents, KeepSeeded) {
  const std::vector<uint8_t> m{1, 1, 0, 1, 1};
  const std::vector<uint8_t> seeds{0, 0, 0, 0, 1};
  EXPECT_EQ(keep_seeded_components(m, 5, 1, seeds), (std::vector<uint8_t>{0, 0, 0, 1, 1}));
  // A seed on an unset pixel belongs to no component, so nothing is kept.
  EXPECT_EQ(keep_seeded_components(m, 5, 1, std::vector<uint8_t>{0, 0, 1, 0, 0}), std::vector<uint8_t>(5, 0));
}

TEST(MaskComponents, Trim) {
  RegionMask m{{100, 50, 110, 55}, std::vector<uint8_t>(50, 0)};
  EXPECT_FALSE(trim_mask(m));
  // Row 2, column 3 of a box starting at (100, 50) is the pixel (103, 52), so the trimmed box is
  // one pixel in size.
  m.coverage[2 * 10 + 3] = 255;
  const std::optional<RegionMask> t = trim_mask(m);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rect, (geom::Rect{103, 52, 104, 53}));
  EXPECT_EQ(t->coverage, std::vector<uint8_t>{255});
  RegionMask full{{0, 0, 2, 2}, {1, 0, 0, 1}};
  EXPECT_EQ(trim_mask(full), full);
  EXPECT_FALSE(trim_mask(RegionMask{{5, 0, 5, 3}, {1, 1}}));
  EXPECT_FALSE(trim_mask(RegionMask{{0, 0, 4, 1}, {1, 1}}));  // shorter than a row
}

}  // namespace
}  // namespace qv::algo::mask_components_test
