// Dodge, burn and sponge colours, and the blur and sharpen of a rectangle.
#include "algo/retouch_kernels.hpp"

#include <gtest/gtest.h>

namespace qv::algo {
namespace {

void expect_rgb(const Rgb3& got, const Rgb3& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " channel " << i;
}

TEST(DodgeBurnPixel, RangesAndProtection) {
  struct Case {
    const char* name;
    Rgb3 in;
    float strength;
    ToneRange range;
    bool burn, protect;
    Rgb3 out;
  };
  const Case cases[] = {
      {"shadows dodge of black", {0, 0, 0}, 0.5f, ToneRange::Shadows, false, false, {0.5f, 0.5f, 0.5f}},
      {"protected the same", {0, 0, 0}, 0.5f, ToneRange::Shadows, false, true, {0.5f, 0.5f, 0.5f}},
      {"strength 2 acts as 1", {0, 0, 0}, 2, ToneRange::Shadows, false, false, {1, 1, 1}},
      {"midtones keep black", {0, 0, 0}, 1, ToneRange::Midtones, false, false, {0, 0, 0}},
      {"midtones keep white", {1, 1, 1}, 1, ToneRange::Midtones, true, false, {1, 1, 1}},
      {"strength 0", {0.3f, 0.2f, 0.1f}, 0, ToneRange::Midtones, true, true, {0.3f, 0.2f, 0.1f}},
      // Burn highlights of white: v (1 - u^2 d) = 0.5.
      {"burn highlights", {1, 1, 1}, 0.5f, ToneRange::Highlights, true, false, {0.5f, 0.5f, 0.5f}},
      // Midtones dodge of grey 0.5: 0.5 + (0.5^(1/1.5) - 0.5) x 1.
      {"midtones dodge",
       {0.5f, 0.5f, 0.5f},
       0.5f,
       ToneRange::Midtones,
       false,
       false,
       {0.62996f, 0.62996f, 0.62996f}},
  };
  for (const Case& c : cases)
    expect_rgb(dodge_burn_pixel(c.in, c.strength, c.range, c.burn, c.protect), c.out, c.name);
  // Protected: pushing a bright colour above 1 keeps its luma target and stays inside 0..1.
  const Rgb3 hot = dodge_burn_pixel({1.0f, 0.6f, 0.2f}, 1, ToneRange::Shadows, false, true);
  for (float v : hot) EXPECT_TRUE(v >= 0 && v <= 1.00001f);
}

TEST(SpongePixel, SaturationRules) {
  const Rgb3 red{1, 0, 0};
  expect_rgb(sponge_pixel(red, 0.5f, true, true), red, "vibrance leaves a saturated colour");
  // Without vibrance the factor 1.5 pushes it out of gamut, and the fit pulls it back to the same hue.
  const Rgb3 pushed = sponge_pixel(red, 0.5f, true, false);
  EXPECT_NEAR(pushed[0], 1.0f, 1e-5f);
  EXPECT_NEAR(pushed[1], 0.0f, 1e-5f);
  expect_rgb(sponge_pixel({0.4f, 0.4f, 0.4f}, 1, false, false), {0.4f, 0.4f, 0.4f}, "grey stays");
  // Desaturating with vibrance at full rate on a saturated colour: k = 0, the luma grey.
  expect_rgb(sponge_pixel(red, 1, false, true), {0.299f, 0.299f, 0.299f}, "desaturated to luma");
  expect_rgb(sponge_pixel({0.2f, 0.5f, 0.9f}, 0, true, false), {0.2f, 0.5f, 0.9f}, "strength 0");
}

TEST(BlurRegion, KernelEdgesAndAlpha) {
  // Sigma 0: radius 1 with weights 0, 1, 0 gives the rectangle back.
  const std::vector<float> row{0, 1, 0, 0, 1, 0};
  EXPECT_EQ(blur_region(row, 6, 1, 1, std::nullopt, {1, 0, 5, 1}, 0), (std::vector<float>{1, 0, 0, 1}));
  // Red opaque beside transparent black: the colour stays pure red where alpha remains.
  std::vector<float> px;
  for (int x = 0; x < 8; ++x) x < 4 ? px.insert(px.end(), {1, 0, 0, 1}) : px.insert(px.end(), {0, 0, 0, 0});
  const std::vector<float> b = blur_region(px, 8, 1, 4, 3u, {0, 0, 8, 1}, 1.0f);
  for (int x = 0; x < 8; ++x) {
    if (b[size_t(x) * 4 + 3] > 1e-6f) {
      EXPECT_NEAR(b[size_t(x) * 4], 1.0f, 1e-5f) << x;
    }
  }
  EXPECT_GT(b[4 * 4 + 3], 0.1f);
  EXPECT_LT(b[3 * 4 + 3], 0.9f);
  EXPECT_TRUE(blur_region(px, 8, 1, 4, 3u, {2, 0, 2, 1}, 1.0f).empty());
}

TEST(SharpenRegion, ProtectDetailStaysInTheNeighbourhood) {
  const uint32_t w = 7, h = 7;
  std::vector<float> flat(w * h, 0.4f);
  EXPECT_EQ(sharpen_region(flat, w, h, 1, std::nullopt, {0, 0, 7, 7}, 1, true), flat);
  std::vector<float> dot(w * h, 0.0f);
  dot[3 * w + 3] = 0.8f;
  const std::vector<float> p = sharpen_region(dot, w, h, 1, std::nullopt, {0, 0, 7, 7}, 1, true);
  for (float v : p) EXPECT_TRUE(v >= 0.0f && v <= 0.8f) << v;
  const std::vector<float> free = sharpen_region(dot, w, h, 1, std::nullopt, {0, 0, 7, 7}, 1, false);
  EXPECT_GT(free[3 * w + 3], 0.8f);
  EXPECT_LT(free[3 * w + 4], 0.0f);
}

}  // namespace
}  // namespace qv::algo
