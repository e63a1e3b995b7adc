// Superpixels, GrabCut rounds and the in-memory pixel source.
#include "algo/segment/superpixels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "algo/segment/grabcut.hpp"
#include "algo/segment/pixel_source.hpp"
#include "segment_fixtures.hpp"

namespace qv::algo::superpixels_test {
namespace {

// Labels form 4-connected regions, numbered 0..count-1 and each used.
void expect_connected(const Superpixels& sp) {
  // Seen records labels that already own a region, and visited records pixels already flooded.
  // Each unvisited pixel starts a flood through equal labels, so a label met at a second start is
  // split.
  std::vector<uint8_t> seen(sp.count, 0);
  std::vector<uint8_t> visited(sp.labels.size(), 0);
  for (size_t p = 0; p < sp.labels.size(); ++p) {
    // Guards the indexing of seen below. A fatal assertion returns from the enclosing function,
    // which therefore has to return void.
    ASSERT_LT(sp.labels[p], sp.count);
    if (visited[p]) continue;
    EXPECT_FALSE(seen[sp.labels[p]]) << "label " << sp.labels[p] << " in two pieces";
    seen[sp.labels[p]] = 1;
    std::vector<size_t> stack{p};
    visited[p] = 1;
    while (!stack.empty()) {
      const size_t q = stack.back();
      stack.pop_back();
      const size_t x = q % sp.width;
      // A neighbour beyond the image is replaced by q itself, which is already visited, so the
      // flood skips it without a separate bounds check.
      for (const size_t v : {x > 0 ? q - 1 : q, x + 1 < sp.width ? q + 1 : q, q >= sp.width ? q - sp.width : q,
                             q + sp.width < sp.labels.size() ? q + sp.width : q})
        if (!visited[v] && sp.labels[v] == sp.labels[q]) visited[v] = 1, stack.push_back(v);
    }
  }
  // A label that no pixel carries would leave a gap in the numbering.
  for (size_t k = 0; k < sp.count; ++k) EXPECT_TRUE(seen[k]) << k;
}

TEST(Superpixels, LabConversion) {
  const Rgb white = srgb_to_lab_d65({1, 1, 1}), black = srgb_to_lab_d65({0, 0, 0});
  EXPECT_NEAR(white[0], 100.0f, 1e-3);
  EXPECT_NEAR(white[1], 0.0f, 1e-2);
  EXPECT_NEAR(white[2], 0.0f, 1e-2);
  EXPECT_NEAR(black[0], 0.0f, 1e-5);
}

TEST(Superpixels, EmptyUniformAndNoisyImages) {
  const Superpixels none = slic_superpixels({}, 0, 5, 10, 10, 8);
  EXPECT_TRUE(none.labels.empty());
  EXPECT_EQ(none.count, 0u);
  const std::vector<Rgb> flat(40 * 30, Rgb{50, 0, 0});
  const Superpixels u = slic_superpixels(flat, 40, 30, 12, 10, 8);
  // The wanted 12 is a target and not a promise, so the count may fall anywhere from 8 to 16.
  EXPECT_GE(u.count, 8u);
  EXPECT_LE(u.count, 16u);
  expect_connected(u);
  EXPECT_EQ(slic_superpixels(flat, 40, 30, 0, 10, 8).count, 1u);  // wanted 0 is one region
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> d(0, 100);
  for (int trial = 0; trial < 20; ++trial) {
    // Sizes start at 1, so single rows, columns and pixels can come up, as can more wanted regions
    // than there are pixels.
    const size_t w = 1 + rng() % 64, h = 1 + rng() % 64;
    std::vector<Rgb> px(w * h);
    for (Rgb& p : px) p = {d(rng), d(rng) - 50, d(rng) - 50};
    const Superpixels sp = slic_superpixels(px, w, h, 1 + rng() % 50, 10, 1 + rng() % 8);
    EXPECT_GE(sp.count, 1u);
    expect_connected(sp);
  }
}

TEST(Superpixels, FollowsAColourEdge) {
  const size_t w = 60, h = 40;
  std::vector<Rgb> px(w * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % w < 30 ? Rgb{20, 0, 0} : Rgb{80, 40, -30};
  const Superpixels sp = slic_superpixels(px, w, h, 24, 10, 8);
  for (size_t y = 0; y < h; ++y) {
    // The sets are rebuilt for each row. That is enough: a 4-connected region crossing the edge
    // must step from column 29 to column 30 in some row.
    std::set<uint32_t> left, right;
    for (size_t x = 0; x < w; ++x) (x < 30 ? left : right).insert(sp.labels[y * w + x]);
    for (uint32_t l : left) EXPECT_FALSE(right.count(l)) << y;
  }
}

using segment_fixtures::disc_image;

TEST(GrabCut, SeparatesADiscFromItsBackdrop) {
  const RgbImage img = disc_image(60, 60, 30, 30, 14);
  std::vector<uint8_t> trimap(3600, 0);
  // Marks a 40 x 40 square with 3 around a disc of about 616 pixels, so nearly 1000 pixels start
  // out wrong and the rounds have to remove them.
  for (size_t y = 10; y < 50; ++y)
    for (size_t x = 10; x < 50; ++x) trimap[y * 60 + x] = 3;
  const auto models = grabcut_iterate(img, trimap, 8);
  ASSERT_TRUE(models);
  size_t wrong = 0;
  for (size_t i = 0; i < 3600; ++i) {
    const bool in = std::hypot(double(i % 60) + 0.5 - 30, double(i / 60) + 0.5 - 30) < 14;
    // The trimap is updated in place. Here 1 and 3 read as foreground and 0 does not, unlike
    // graph_cut_labels, where 0 means undecided.
    wrong += (trimap[i] == 3 || trimap[i] == 1) != in;
  }
  EXPECT_LT(wrong, 10u);
}

TEST(GrabCut, NoForegroundSamplesLeavesTheTrimap) {
  const RgbImage img = disc_image(10, 10, 5, 5, 3);
  std::vector<uint8_t> trimap(100, 0);
  // Without a foreground pixel there is no colour model to fit, so the call gives up before
  // changing the trimap.
  EXPECT_FALSE(grabcut_iterate(img, trimap, 8));
  EXPECT_EQ(trimap, std::vector<uint8_t>(100, 0));
}

TEST(ImagePixelSource, ReadsGreyOutside) {
  // The two-pixel image is placed at (10, 20). The read starts one column to its left, so the
  // first pixel is grey and the red and green ones follow.
  const ImagePixelSource src(RgbImage{{{1, 0, 0}, {0, 1, 0}}, 2, 1}, 10, 20);
  const RgbImage r = src.read_rgb({9, 20, 12, 21});
  EXPECT_EQ(r.pixels, (std::vector<Rgb>{{0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(src.read_rgb_downsampled({10, 20, 12, 21}, 2).pixels, (std::vector<Rgb>{{0.5f, 0.5f, 0}}));
}

}  // namespace
}  // namespace qv::algo::superpixels_test
