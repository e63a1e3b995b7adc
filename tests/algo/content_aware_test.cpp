// Content-aware fill: the transformed copies' sizes and validity, the fill keeping every pixel outside
// the hole, the membrane fallback without any source, cancellation and the colour adaptation's pull.
#include "algo/content_aware.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace qv::algo::content_aware_test {
namespace {

std::vector<float> stripes(uint32_t w, uint32_t h) {
  std::vector<float> v(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) v[(size_t{y} * w + x) * 3 + c] = (x / 3) % 2 ? 0.8f : 0.2f;
  return v;
}

std::vector<uint8_t> box_hole(uint32_t w, uint32_t h, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  std::vector<uint8_t> m(size_t{w} * h, 0);
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) m[size_t{y} * w + x] = 1;
  return m;
}

TEST(SourceVariant, SizesAnglesAndMirrorEdges) {
  EXPECT_EQ(rotation_adaptation_angles("full"), (std::vector<float>{90, 180, 270}));
  EXPECT_EQ(rotation_adaptation_angles("low"), (std::vector<float>{-10, 10}));
  EXPECT_TRUE(rotation_adaptation_angles("Low").empty());
  const uint32_t w = 30, h = 20;
  const auto img = stripes(w, h);
  const std::vector<uint8_t> all(size_t{w} * h, 1);
  for (float angle : {90.0f, 270.0f}) {
    const auto v = make_source_variant(img, all, w, h, 3, angle, 1, false);
    EXPECT_EQ(std::pair(v.width, v.height), std::pair(h, w)) << angle;
  }
  const auto half_turn = make_source_variant(img, all, w, h, 3, 180, 1, false);
  EXPECT_EQ(std::pair(half_turn.width, half_turn.height), std::pair(w, h));
  const auto small = make_source_variant(img, all, w, h, 3, 0, 0.8f, false);
  EXPECT_EQ(std::pair(small.width, small.height), std::pair(24u, 16u));
  // Mirrored: pixel i reads source column w - 1 - i.
  const auto m = make_source_variant(img, all, w, h, 3, 0, 1, true);
  EXPECT_EQ(m.pixels[0], img[(w - 1) * 3]);
  // A source pixel whose right neighbour is not allowed gives no valid pixel, even at whole offsets.
  std::vector<uint8_t> part = all;
  for (uint32_t y = 0; y < h; ++y) part[size_t{y} * w + 10] = 0;
  const auto cut = make_source_variant(img, part, w, h, 3, 0, 1, false);
  EXPECT_EQ(cut.valid[9], 0);
  EXPECT_EQ(cut.valid[8], 1);
  EXPECT_EQ(cut.valid[11], 1);
}

TEST(SourceAtlas, MirrorLowAndScaleStackFiveVariantsEightPixelsApart) {
  const uint32_t w = 30, h = 20;
  const auto img = stripes(w, h);
  std::vector<uint8_t> allowed(size_t{w} * h, 1);
  allowed[5 * w + 7] = 0;  // one pixel of the hole
  ContentAwareFillOptions options;
  options.mirror = true;
  options.scale = true;
  options.rotation_angles = rotation_adaptation_angles("low");
  const auto variants = make_source_variants(img, allowed, w, h, 3, options);
  // Mirror, -10 and +10 degrees, 0.8 and 1.25, in that order.
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const auto& v : variants) sizes.emplace_back(v.width, v.height);
  EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{30, 20}, {33, 25}, {33, 25}, {24, 16}, {38, 25}}));
  EXPECT_EQ(variants[1].pixels, make_source_variant(img, allowed, w, h, 3, -10, 1, false).pixels);
  const SourceAtlas atlas = build_source_atlas(img, allowed, w, h, 3, variants);
  EXPECT_EQ(atlas.height, 20u + 25 + 25 + 16 + 25 + 40);
  EXPECT_EQ(atlas.width, w + 8 + 38);
  ASSERT_EQ(atlas.mask.size(), atlas.width * atlas.height);
  ASSERT_EQ(atlas.pixels.size(), atlas.mask.size() * 3);
  // The image keeps its place; its mask is 1 exactly where the pixel is not allowed.
  EXPECT_EQ(atlas.pixels[(3 * atlas.width + 4) * 3], img[(3 * w + 4) * 3]);
  EXPECT_EQ(atlas.mask[5 * atlas.width + 7], 1);
  EXPECT_EQ(atlas.mask[5 * atlas.width + 8], 0);
  // Each variant starts at column w + 8, eight rows below the previous one; the gaps are never sources.
  size_t top = 0;
  for (const auto& v : variants) {
    for (uint32_t y = 0; y < v.height; ++y)
      for (uint32_t x = 0; x < v.width; ++x) {
        const size_t a = (top + y) * atlas.width + w + 8 + x;
        ASSERT_EQ(atlas.mask[a], v.valid[size_t{y} * v.width + x] ? 0 : 1);
        ASSERT_EQ(atlas.pixels[a * 3 + 1], v.pixels[(size_t{y} * v.width + x) * 3 + 1]);
      }
    for (size_t y = top + v.height; y < top + v.height + 8; ++y) ASSERT_EQ(atlas.mask[y * atlas.width + w + 8], 1);
    top += v.height + 8;
  }
  for (size_t y = 0; y < atlas.height; ++y)
    for (size_t x = w; x < w + 8; ++x) ASSERT_EQ(atlas.mask[y * atlas.width + x], 1);
  // Without options the atlas is the image itself.
  const SourceAtlas plain = build_source_atlas(img, allowed, w, h, 3, make_source_variants(img, allowed, w, h, 3, {}));
  EXPECT_EQ(std::pair(plain.width, plain.height), std::pair(size_t{w}, size_t{h}));
  EXPECT_EQ(plain.pixels, img);
}

TEST(ContentAwareFill, FillsOnlyTheHoleAndFallsBack) {
  const uint32_t w = 64, h = 48;
  const auto img = stripes(w, h);
  const std::vector<uint8_t> sampling(size_t{w} * h, 1);
  int calls = 0;
  InpaintHooks counting{[&] { ++calls; return false; }, [&](float) { ++calls; }};
  // No hole: an exact copy and no hook calls.
  const std::vector<uint8_t> none(size_t{w} * h, 0);
  EXPECT_EQ(*content_aware_fill(w, h, 3, img, none, sampling, {}, counting), img);
  EXPECT_EQ(calls, 0);
  const auto hole = box_hole(w, h, 20, 15, 34, 30);
  ContentAwareFillOptions options;
  options.mirror = true;
  options.scale = true;
  options.rotation_angles = rotation_adaptation_angles("low");
  options.color_adaptation = 0.35f;
  std::vector<float> reports;
  InpaintHooks hooks{[] { return false; }, [&](float p) { reports.push_back(p); }};
  const auto out = content_aware_fill(w, h, 3, img, hole, sampling, options, hooks);
  ASSERT_TRUE(out);
  for (size_t p = 0; p < size_t{w} * h; ++p)
    for (int c = 0; c < 3; ++c) {
      const float v = (*out)[p * 3 + c];
      if (!hole[p]) {
        ASSERT_EQ(v, img[p * 3 + c]) << p;
      } else {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
      }
    }
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 1.0f);
  // Without any source pixel the membrane fill answers: smooth values between the border colours.
  const auto membrane = content_aware_fill(w, h, 3, img, hole, none, {}, {});
  ASSERT_TRUE(membrane);
  for (size_t p = 0; p < size_t{w} * h; ++p)
    if (hole[p]) {
      ASSERT_TRUE((*membrane)[p * 3] >= 0.19f && (*membrane)[p * 3] <= 0.81f);
    }
  // Cancelled: nothing.
  InpaintHooks stop{[] { return true; }, nullptr};
  EXPECT_FALSE(content_aware_fill(w, h, 3, img, hole, sampling, {}, stop));
}

TEST(AdaptFillColors, PullsTheFillTowardsTheBorder) {
  const uint32_t w = 32, h = 32;
  std::vector<float> img(size_t{w} * h, 0.6f);
  const auto hole = box_hole(w, h, 10, 10, 22, 22);
  std::vector<float> filled = img;
  for (size_t p = 0; p < filled.size(); ++p)
    if (hole[p]) filled[p] = 0.2f;  // a fill far darker than its surroundings
  auto adapted = filled;
  EXPECT_FALSE(adapt_fill_colors(w, h, 1, img, hole, adapted, 0.9f, {}));
  EXPECT_GT(adapted[16 * w + 16], 0.45f);
  EXPECT_EQ(adapted[0], filled[0]);
  EXPECT_EQ(box_blur_axis(3, 1, 1, 1, std::vector<float>{0, 3, 6}, true)[1], 3.0f);
}

}  // namespace
}  // namespace qv::algo::content_aware_test
