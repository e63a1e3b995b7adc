/*
 * Exercises the tone and colour adjustments on float RGBA buffers built in memory, four values per
 * pixel. The adjustments rewrite the buffer they are given, so a test that needs the input again
 * copies it first. Colour matching takes two steps, since the statistics gathered from one buffer
 * steer the call that changes it. The HDR pass is fed log luminance and a base layer prepared by
 * the test, while the full HDR tone map works from pixels and parameters alone.
 */
#include "algo/tone.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <vector>

namespace qv::algo::tone_test {
namespace {

// Every row is the same ramp, from 0 in the first column to 1 in the last, so for W = 64 column 8
// holds 8/63, about 0.127. W must be at least 2, because W - 1 is the divisor.
std::vector<float> gradient(uint64_t W, uint64_t H, float alpha = 1) {
  std::vector<float> px(W * H * 4);
  for (uint64_t i = 0; i < W * H; ++i) {
    const float v = float(i % W) / float(W - 1);
    px[4 * i] = v, px[4 * i + 1] = v * 0.8f, px[4 * i + 2] = v * 0.6f, px[4 * i + 3] = alpha;
  }
  return px;
}

TEST(ShadowsHighlights, LiftsOnlyShadowsAndLeavesTransparentPixels) {
  ShadowsHighlightsParams p;
  // With both clips at zero, the end points of the ramp are not moved by clipping, which the exact
  // comparisons below rely on.
  p.black_clip = p.white_clip = 0;
  auto px = gradient(64, 4);
  px[3] = 0;  // the darkest pixel is transparent
  const auto before = px;
  shadows_highlights(px, 64, 4, p);
  EXPECT_EQ(px[0], before[0]);
  EXPECT_GT(px[4 * 8], before[4 * 8]);       // a dark pixel is lifted
  EXPECT_EQ(px[4 * 63], before[4 * 63]);     // the brightest is not
  p.shadow_tone = 0;                          // treated as 0.01, no division by zero
  auto again = gradient(64, 4);
  shadows_highlights(again, 64, 4, p);
  for (const float v : again) ASSERT_FALSE(std::isnan(v));
  std::vector<float> flat(16 * 4, 0.4f);
  ShadowsHighlightsParams clip;
  clip.shadow_amount = 0;
  clip.color = 0;
  shadows_highlights(flat, 4, 4, clip);  // one luminance: clipping changes nothing
  for (const float v : flat) ASSERT_FLOAT_EQ(v, 0.4f);
}

TEST(ReplaceColor, ShiftsOnlyPixelsNearTheTarget) {
  std::vector<float> px{1, 0, 0, 1, 0, 0, 1, 1, 0.5f, 0.5f, 0.5f, 1};
  replace_color(px, {1, 0, 0}, 0, 120, 0, 0);
  EXPECT_NEAR(px[0], 0, 1e-5);  // red turned green
  EXPECT_NEAR(px[1], 1, 1e-5);
  EXPECT_EQ(px[6], 1.0f);  // blue untouched
  // The grey equals the target, so it is selected even with the third argument at zero.
  std::vector<float> grey{0.5f, 0.5f, 0.5f, 1};
  replace_color(grey, {0.5f, 0.5f, 0.5f}, 0, 0, 50, 0);
  EXPECT_GT(grey[0], grey[1]);  // hue 0: a positive saturation shift makes it reddish
}

TEST(MatchColor, LeavesAnImageMatchedToItselfAndRefusesTransparentStats) {
  auto px = gradient(32, 2);
  const auto stats = lab_color_stats(px, std::nullopt);
  ASSERT_TRUE(stats.valid);
  const auto before = px;
  match_color_apply(px, stats, std::nullopt, MatchColorOptions{});
  // The tolerance leaves room for rounding in the trip through Lab and back.
  for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(px[i], before[i], 2e-3);
  EXPECT_FALSE(lab_color_stats(gradient(4, 1, 0), std::nullopt).valid);
}

TEST(HdrToning, KeepsLuminanceWhenDetailAndStrengthAreNeutral) {
  auto px = gradient(16, 1);
  HdrToningInputs in;
  in.width = 16;
  for (uint64_t i = 0; i < 16; ++i) {
    const float* p = px.data() + 4 * i;
    // The small offset keeps the logarithm finite for the black first pixel, where it gives
    // log(0.0001), about -9.21.
    in.log_luma.push_back(std::log(std::max(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], 0.0f) + 0.0001f));
  }
  // A base equal to the log luminance leaves no detail residual to scale.
  in.base = in.log_luma;
  in.curve = {{0.5f, 0.9f}};  // one point: ignored
  const auto before = px;
  hdr_toning_pass(px, in);
  // Starts at the second pixel, because the first is black and its log luminance is nothing but
  // the offset.
  for (size_t i = 4; i < px.size(); ++i) ASSERT_NEAR(px[i], before[i], 1e-4) << i;
}

}  // namespace
}  // namespace qv::algo::tone_test

namespace qv::algo::tone_test {
namespace {

TEST(HdrToneMap, FlatImagesFollowExposureAndTheCurve) {
  struct Case {
    float exposure;
    std::vector<std::pair<float, float>> curve;
    float out;
  };
  // One stop of exposure doubles 0.25 to 0.5. The sorted curve runs from (0, 0.5) to (1, 1), so
  // 0.25 maps to 0.5 + 0.5 * 0.25 = 0.625.
  const Case cases[] = {
      {0, {}, 0.25f},
      {1, {}, 0.5f},
      {0, {{1, 1}, {0, 0.5f}}, 0.625f},  // points given out of order are sorted by input
      {0, {{0.5f, 0.9f}}, 0.25f},         // one point is no curve
  };
  for (const Case& c : cases) {
    std::vector<float> px;
    for (int i = 0; i < 64; ++i) px.insert(px.end(), {0.25f, 0.25f, 0.25f, 1});
    px.insert(px.end(), {0.7f, 0.1f, 0.2f, 0});  // transparent: left alone
    HdrToningParams p;
    p.saturation = 0;
    p.exposure = c.exposure;
    p.curve = c.curve;
    hdr_tone_map(px, 65, 65, 1, p);
    EXPECT_NEAR(px[0], c.out, 5e-3) << c.exposure;  // the blur reads the transparent pixel too
    EXPECT_NEAR(px[4 * 30 + 2], c.out, 5e-3);
    EXPECT_EQ(px[3], 1.0f);
    EXPECT_EQ((std::vector<float>(px.end() - 4, px.end())), (std::vector<float>{0.7f, 0.1f, 0.2f, 0}));
  }
}

TEST(HdrToneMap, ResultDoesNotDependOnTheThreads) {
  const uint64_t w = 1100, h = 1000;  // large enough for the pool's blur
  std::vector<float> px(w * h * 4);
  for (uint64_t i = 0; i < w * h; ++i) {
    const float v = static_cast<float>((i * 2654435761u) % 997) / 997.0f;
    px[4 * i] = v, px[4 * i + 1] = 1 - v, px[4 * i + 2] = v * v, px[4 * i + 3] = (i % 7) ? 1.0f : 0.0f;
  }
  HdrToningParams p;
  p.radius = 40;
  p.detail = 120;
  std::vector<float> one = px, many = px;
  {
    // The limit lasts as long as this object, so the inner block must close before the second run.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    hdr_tone_map(one, w * h, w, h, p);
  }
  hdr_tone_map(many, w * h, w, h, p);
  EXPECT_EQ(one, many);
  // Guards against a call that does nothing, which would also make the two runs equal.
  EXPECT_NE(one, px);
}

}  // namespace
}  // namespace qv::algo::tone_test
