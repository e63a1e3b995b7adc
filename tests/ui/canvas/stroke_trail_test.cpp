// The stroke trail: its mask size, soft segments that grow the dirty area, far and broken points, the
// premultiplied image and the texture patched only where it changed; and repositioning a stroke.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/canvas/overlays/stroke_trail.hpp"

namespace qv::ui::stroke_trail_test {
namespace {

TEST(StrokeTrail, MaskSizesAndSegments) {
  const StrokeTrail big = new_stroke_trail(3000, 1000);
  EXPECT_EQ(big.scale, 3.0f);
  EXPECT_EQ(big.mask_width, 1000u);
  EXPECT_EQ(big.mask_height, 334u);
  const StrokeTrail one = new_stroke_trail(0, 0);
  EXPECT_EQ(one.mask.size(), 1u);

  StrokeTrail t = new_stroke_trail(100, 50);
  const std::vector<StrokePoint> pts{{10, 10, 1}, {40, 10, 1}};
  rasterize_stroke_trail(t, pts, 5);
  EXPECT_TRUE(t.dirty);
  EXPECT_EQ(t.drawn, 2u);
  auto at = [&](uint64_t x, uint64_t y) { return t.mask[y * t.mask_width + x]; };
  EXPECT_EQ(at(25, 9), 255);  // on the segment
  EXPECT_EQ(at(25, 20), 0);   // far from it
  EXPECT_EQ(at(25, 12), 128);  // the soft rim: half covered
  EXPECT_EQ(t.dirty_rect, (std::array<uint64_t, 4>{6, 6, 44, 14}));
  // Already drawn points are not drawn again; broken and far ones never overflow or write outside.
  const auto copy = t.mask;
  rasterize_stroke_trail(t, pts, 5);
  EXPECT_EQ(t.mask, copy);
  std::vector<StrokePoint> wild = pts;
  wild.push_back({NAN, 3, 1});
  wild.push_back({1e300, -1e300, 1});
  wild.push_back({-1e19, 25, 1});
  rasterize_stroke_trail(t, wild, 5);
  EXPECT_EQ(t.drawn, wild.size());
}

TEST(StrokeTrail, ImageAndTexturePatches) {
  StrokeTrail t = new_stroke_trail(16, 8);
  t.mask[0] = 255;
  t.mask[1] = 128;
  const auto img = stroke_trail_image(t, {0, 0, 3, 1}, {60, 60, 60, 60});
  ASSERT_EQ(img.size(), 12u);
  EXPECT_EQ(img[3], 60);   // 255 × 60 / 255
  EXPECT_EQ(img[0], 14);   // 60 × 60 / 255, premultiplied
  EXPECT_EQ(img[7], 30);   // 128 × 60 / 255
  EXPECT_EQ(img[11], 0);   // untouched: transparent
  const auto full = stroke_trail_image(t, {0, 0, 1, 1}, {10, 20, 30, 255});
  EXPECT_EQ(full, (std::vector<uint8_t>{10, 20, 30, 255}));
  const auto outside = stroke_trail_image(t, {15, 7, 18, 8}, {10, 20, 30, 255});
  EXPECT_EQ(outside.size(), 12u);  // the columns beyond the mask are transparent

  MemoryTextureStore store;
  refresh_stroke_trail_texture(t, store, {60, 60, 60, 60});
  ASSERT_TRUE(t.texture);
  EXPECT_EQ(t.texture->name, "stroke-trail");
  const std::vector<StrokePoint> pts{{8, 4, 1}};
  rasterize_stroke_trail(t, pts, 2);
  refresh_stroke_trail_texture(t, store, {60, 60, 60, 60});
  EXPECT_EQ(store.creates, 1u);
  EXPECT_EQ(store.updates, 1u);
  EXPECT_EQ(t.texture->pixels, stroke_trail_image(t, {0, 0, t.mask_width, t.mask_height}, {60, 60, 60, 60}));
  refresh_stroke_trail_texture(t, store, {60, 60, 60, 60});
  EXPECT_EQ(store.updates, 1u);  // nothing changed: nothing written
}

TEST(StrokeTrail, RepositioningMovesTheWholeStroke) {
  StrokeRecord r;
  r.start = {1, 1};
  r.points = {{1, 1, 0.5}, {5, 3, 0.7}};
  reposition_stroke(r, {7, 7});
  EXPECT_EQ(r.start, (std::array<double, 2>{3, 5}));
  EXPECT_EQ(r.points[1].x, 7);
  EXPECT_EQ(r.points[1].pressure, 0.7);
  reposition_stroke(r, {NAN, 7});
  EXPECT_EQ(r.start, (std::array<double, 2>{3, 5}));
  StrokeRecord empty;
  empty.start = {2, 2};
  reposition_stroke(empty, {4, 6});
  ASSERT_EQ(empty.points.size(), 1u);
  EXPECT_EQ(empty.start, (std::array<double, 2>{4, 6}));
}

}  // namespace
}  // namespace qv::ui::stroke_trail_test
