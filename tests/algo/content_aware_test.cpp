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
