// Label upscaling and object selection in a rectangle.
#include "algo/segment/upscale.hpp"

#include <gtest/gtest.h>

#include "algo/segment/grabcut.hpp"
#include "segment_fixtures.hpp"

namespace qv::algo::upscale_test {
namespace {

using namespace segment_fixtures;

// Checks how coarse label grids become full-resolution masks, and the object selection in a
// rectangle. Hand-made grids pin down clipping, trimming and edge softening, then a disc compares
// the result with and without colour models. The last tests select a disc from a rectangle drawn
// around it and try rectangles that hold nothing usable. This wrapper scores overlap in a box
// reaching 40 pixels beyond the disc, so coverage farther out is not counted.
double disc_iou(const RegionMask& m, double cx, double cy, double r) {
  return segment_fixtures::disc_iou(m, cx, cy, r, int32_t(cx - r - 40), int32_t(cy - r - 40), int32_t(cx + r + 40),
                                    int32_t(cy + r + 40));
}

TEST(UpscaleLabels, WholeGridGivesTheRectangle) {
  const geom::Rect rect{10, 20, 50, 45};
  const ImagePixelSource src(flat(100, 100, {0.5f, 0.5f, 0.5f}));
  // The rectangle is 40 x 25, which at scale 4 needs 10 columns and, rounded up, 7 rows. The last
  // row stands for a single image row, so the mask has to be clipped to the rectangle.
  const std::vector<uint8_t> ones(10 * 7, 1);
  const std::optional<RegionMask> m = upscale_labels_refined(rect, src, 4, ones, 10, 7, std::nullopt);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rect, rect);
  EXPECT_TRUE(std::all_of(m->coverage.begin(), m->coverage.end(), [](uint8_t v) { return v == 255; }));
  // A grid without a set label gives no mask at all.
  EXPECT_FALSE(upscale_labels_refined(rect, src, 4, std::vector<uint8_t>(70, 0), 10, 7, std::nullopt));
}

TEST(UpscaleLabels, VerticalBoundarySoftens) {
  const geom::Rect rect{0, 0, 8, 4};
  const ImagePixelSource src(flat(8, 4, {0.5f, 0.5f, 0.5f}));
  const std::vector<uint8_t> labels{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0,
                                    1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
  const std::optional<RegionMask> m = upscale_labels_refined(rect, src, 1, labels, 8, 4, std::nullopt);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rect, (geom::Rect{0, 0, 5, 4}));  // the softened 0 column stays non-zero
  // The trimmed box is 5 wide, so index 5 + 3 is row 1, column 3. The values 213 and 43 are 5/6
  // and 1/6 of 255, rounded from 212.5 and 42.5, as weights of 1, 4 and 1 across the step would
  // give.
  EXPECT_EQ(m->coverage[5 + 3], 213);  // an inner row
  EXPECT_EQ(m->coverage[5 + 4], 43);
  // Nearest enlargement at scale 2 puts the boundary at column 4 too.
  const std::vector<uint8_t> coarse{1, 1, 0, 0, 1, 1, 0, 0};
  const std::optional<RegionMask> n = upscale_labels_refined(rect, src, 2, coarse, 4, 2, std::nullopt);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->coverage[5 + 3], 213);
}

TEST(UpscaleLabels, RefinesTheBoundaryAtFullResolution) {
  // A disc drawn at full resolution; a blocky coarse guess at scale 8 is cut back to its true edge.
  const uint64_t w = 240, h = 200;
  const RgbImage img = disc_image(w, h, 120, 100, 50);
  const ImagePixelSource src(img);
  const RgbImage small = box_downsample_rgb(img, 8);
  std::vector<uint8_t> coarse(size_t(small.width * small.height));
  std::vector<Rgb> fg, bg;
  for (size_t i = 0; i < coarse.size(); ++i) {
    // The limit of 0.65 lies midway between the red of the backdrop, 0.45, and that of the disc,
    // 0.85. Blocks on the rim mix both and fall to the nearer side, which makes the guess blocky.
    coarse[i] = small.pixels[i][0] > 0.65f;
    (coarse[i] ? fg : bg).push_back(small.pixels[i]);
  }
  auto f = fit_gmm(fg, 3, 1e-4f, 2), b = fit_gmm(bg, 3, 1e-4f, 2);
  // Both fits must succeed before they are dereferenced into the pair, foreground first.
  ASSERT_TRUE(f && b);
  const geom::Rect rect{0, 0, int32_t(w), int32_t(h)};
  const auto refined = upscale_labels_refined(rect, src, 8, coarse, uint32_t(small.width), uint32_t(small.height),
                                              std::make_pair(*f, *b));
  const auto plain = upscale_labels_refined(rect, src, 8, coarse, uint32_t(small.width), uint32_t(small.height),
                                            std::nullopt);
  ASSERT_TRUE(refined && plain);
  EXPECT_GT(disc_iou(*refined, 120, 100, 50), 0.98);
  // The same grid without models serves as the baseline, so this shows that the gain comes from
  // the colour refinement and not from softening.
  EXPECT_GT(disc_iou(*refined, 120, 100, 50), disc_iou(*plain, 120, 100, 50));
}

TEST(ObjectSelection, DiscOnFlatAndOnClutter) {
  for (const bool clutter : {false, true}) {
    const ImagePixelSource src(disc_image(400, 300, 200, 150, 60, clutter));
    // The rectangle leaves 15 pixels around the disc on each side, and the selection has to shrink
    // to the disc itself, on clutter too.
    const std::optional<RegionMask> m = select_object_in_rect(src, {0, 0, 400, 300}, {125, 75, 275, 225}, 160000);
    ASSERT_TRUE(m) << clutter;
    EXPECT_GE(disc_iou(*m, 200, 150, 60), 0.95) << clutter;
  }
}

TEST(ObjectSelection, DegenerateRectangles) {
  const ImagePixelSource src(disc_image(100, 100, 50, 50, 20));
  // One pixel wide is too thin to hold an object, and the next rectangle lies wholly to the right
  // of the canvas.
  EXPECT_FALSE(select_object_in_rect(src, {0, 0, 100, 100}, {10, 10, 11, 60}, 160000));
  EXPECT_FALSE(select_object_in_rect(src, {0, 0, 100, 100}, {200, 10, 260, 60}, 160000));
  // The whole canvas: a border band becomes background, so the disc is still found.
  const std::optional<RegionMask> all = select_object_in_rect(src, {0, 0, 100, 100}, {0, 0, 100, 100}, 160000);
  ASSERT_TRUE(all);
  EXPECT_GE(disc_iou(*all, 50, 50, 20), 0.9);
}

}  // namespace
}  // namespace qv::algo::upscale_test
