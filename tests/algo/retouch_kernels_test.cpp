// Dodge, burn and sponge colours, and the blur and sharpen of a rectangle.
#include "algo/retouch_kernels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace qv::algo::retouch_kernels_test {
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

// The blur written out tap by tap, one output sample at a time: the wide loops must give its bits.
std::vector<float> reference_blur(const std::vector<float>& px, uint32_t w, uint32_t h, uint32_t ch,
                                  std::optional<uint32_t> alpha, const geom::Rect& rect, float sigma) {
  const int32_t radius = std::max(int32_t(std::ceil(3.0 * double(sigma))), 1);
  std::vector<float> k(size_t(2 * radius + 1));
  float sum = 0;
  const float denom = std::max(2.0f * sigma * sigma, 1e-6f);
  for (int32_t i = -radius; i <= radius; ++i) sum += k[size_t(i + radius)] = std::exp(-float(i) * float(i) / denom);
  for (float& v : k) v /= sum;
  auto at = [&](int64_t x, int64_t y, uint32_t c) {
    x = std::clamp<int64_t>(x, 0, w - 1);
    y = std::clamp<int64_t>(y, 0, h - 1);
    const float* p = px.data() + (size_t(y) * w + size_t(x)) * ch;
    return alpha && c != *alpha ? p[c] * p[*alpha] : p[c];
  };
  const size_t rw = size_t(rect.width()), rh = size_t(rect.height());
  std::vector<float> out(rw * rh * ch);
  for (size_t j = 0; j < rh; ++j)
    for (size_t i = 0; i < rw; ++i)
      for (uint32_t c = 0; c < ch; ++c) {
        float v = 0;
        for (int32_t dy = 0; dy < int32_t(k.size()); ++dy) {
          float m = 0;
          for (int32_t dx = 0; dx < int32_t(k.size()); ++dx)
            m += at(rect.x0 + int64_t(i) - radius + dx, rect.y0 + int64_t(j) - radius + dy, c) * k[size_t(dx)];
          v += m * k[size_t(dy)];
        }
        out[(j * rw + i) * ch + c] = v;
      }
  if (alpha)
    for (size_t j = 0; j < rh; ++j)
      for (size_t i = 0; i < rw; ++i) {
        float* o = out.data() + (j * rw + i) * ch;
        const float a = o[*alpha];
        for (uint32_t c = 0; c < ch; ++c)
          if (c != *alpha)
            o[c] = a > 1e-6f ? o[c] / a : px[((size_t(rect.y0) + j) * w + size_t(rect.x0) + i) * ch + c];
      }
  return out;
}

// Random regions, rectangles reaching the edges, one to four channels with and without alpha, and
// sigmas up to the largest dab's: every vector level gives the bits of the tap-by-tap blur.
TEST(BlurRegion, EveryVectorLevelGivesTheBitsOfTheTapByTapBlur) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 24; ++round) {
    const uint32_t w = 20 + rng() % 90, h = 10 + rng() % 60, ch = 1 + rng() % 4;
    const std::optional<uint32_t> alpha = ch == 4 || (ch > 1 && round % 3 == 0) ? std::optional<uint32_t>(ch - 1)
                                                                                  : std::nullopt;
    std::vector<float> px(size_t(w) * h * ch);
    for (float& v : px) v = round % 5 == 0 && unit(rng) < 0.3f ? 0.0f : unit(rng);
    const int32_t x0 = int32_t(rng() % (w / 2)), y0 = int32_t(rng() % (h / 2));
    const geom::Rect rect{x0, y0, x0 + 1 + int32_t(rng() % (w - x0)), y0 + 1 + int32_t(rng() % (h - y0))};
    const float sigma = 0.3f + unit(rng) * 3.7f;
    const std::vector<float> want = reference_blur(px, w, h, ch, alpha, rect, sigma);
    for (const raster::VectorLevel level :
         {raster::VectorLevel::Scalar, raster::VectorLevel::Avx2, raster::VectorLevel::Avx512}) {
      const std::vector<float> got = blur_region(px, w, h, ch, alpha, rect, sigma, level);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
            << "round " << round << " level " << int(level) << " sample " << i;
    }
  }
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
}  // namespace qv::algo::retouch_kernels_test
