#include "algo/filter_region.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace qv::algo::filter_region_test {
namespace {

using geom::Rect;
using raster::ColorMode;

// A region whose sample at (x, y, c) is a distinct value, so a copy from the wrong place shows.
SourceRegion ramp_region(Rect rect, uint32_t channels) {
  SourceRegion r{{}, rect, channels};
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x)
      for (uint32_t c = 0; c < channels; ++c) r.samples.push_back(static_cast<float>(y * 1000 + x * 10 + c));
  return r;
}

SourceRegion random_region(Rect rect, uint32_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  SourceRegion r{{}, rect, channels};
  r.samples.resize(rect.area() * channels);
  for (float& v : r.samples) v = d(rng);
  return r;
}

float value_at(const SourceRegion& r, int32_t x, int32_t y, uint32_t c) {
  if (!r.rect.contains(x, y)) return 0.0f;
  return r.samples[((y - r.rect.y0) * r.rect.width() + (x - r.rect.x0)) * r.channels + c];
}

// Plain running-free reference of one box mean along rows then columns, edges repeated.
std::vector<float> box_reference(const std::vector<float>& src, int w, int h, int ch, int r) {
  auto clampi = [](int v, int n) { return std::min(std::max(v, 0), n - 1); };
  std::vector<float> tmp(src.size()), out(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        double s = 0;
        for (int k = -r; k <= r; ++k) s += src[(y * w + clampi(x + k, w)) * ch + c];
        tmp[(y * w + x) * ch + c] = static_cast<float>(s / (2 * r + 1));
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c) {
        double s = 0;
        for (int k = -r; k <= r; ++k) s += tmp[(clampi(y + k, h) * w + x) * ch + c];
        out[(y * w + x) * ch + c] = static_cast<float>(s / (2 * r + 1));
      }
  return out;
}

TEST(FilterRegion, ChannelsPerMode) {
  struct Case {
    ColorMode mode;
    bool alpha;
    uint32_t want;
  } cases[] = {
      {ColorMode::Bitmap, false, 1}, {ColorMode::Grayscale, true, 2},    {ColorMode::Indexed, false, 3},
      {ColorMode::Rgb, true, 4},     {ColorMode::Cmyk, false, 4},        {ColorMode::Cmyk, true, 5},
      {ColorMode::Lab, false, 3},    {ColorMode::Multichannel, true, 4}, {ColorMode::Duotone, false, 1}};
  for (const auto& c : cases) EXPECT_EQ(filter_channels(c.mode, c.alpha), c.want) << int(c.mode);
}

TEST(FilterRegion, CropCopiesOverlapAndZerosTheRest) {
  const SourceRegion src = ramp_region({2, 3, 6, 7}, 2);
  const Rect want{0, 5, 4, 8};  // leaves the region on the left and at the bottom
  const std::vector<float> out = crop_region(src, want);
  ASSERT_EQ(out.size(), 4u * 3u * 2u);
  for (int32_t y = want.y0; y < want.y1; ++y)
    for (int32_t x = want.x0; x < want.x1; ++x)
      for (uint32_t c = 0; c < 2; ++c)
        EXPECT_EQ(out[((y - want.y0) * 4 + (x - want.x0)) * 2 + c], value_at(src, x, y, c)) << x << "," << y;

  EXPECT_TRUE(crop_region(src, {5, 5, 5, 9}).empty());
  EXPECT_TRUE(crop_region(src, {5, 5, 1, 1}).empty());  // inverted counts as empty
  const std::vector<float> outside = crop_region(src, {100, 100, 102, 101});
  EXPECT_EQ(outside, std::vector<float>(4, 0.0f));
  // A region whose samples do not match its rectangle is read as empty, never past its end.
  const SourceRegion broken{{1.0f, 2.0f}, {0, 0, 4, 4}, 1};
  EXPECT_EQ(crop_region(broken, {0, 0, 2, 1}), std::vector<float>(2, 0.0f));
}

TEST(FilterRegion, PremultipliedCropScalesColourKeepsAlpha) {
  SourceRegion src{{0.8f, 0.4f, 0.5f, 1.0f, 1.0f, 0.0f}, {0, 0, 2, 1}, 3};
  EXPECT_EQ(crop_region_premultiplied(src, {0, 0, 3, 1}, true),
            (std::vector<float>{0.4f, 0.2f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(crop_region_premultiplied(src, {0, 0, 2, 1}, false), src.samples);
}

TEST(FilterRegion, FetchSampleEdgeModes) {
  const SourceRegion src = ramp_region({0, 0, 4, 3}, 1);
  const Rect bounds{1, 0, 4, 3};  // one column narrower than the region
  struct Case {
    int32_t x, y;
    EdgeMode edge;
    float want;
  } cases[] = {
      {2, 1, EdgeMode::Transparent, 1020}, {0, 1, EdgeMode::Transparent, 0},  // inside region, outside bounds
      {-5, 1, EdgeMode::Clamp, 1010},      {9, 9, EdgeMode::Clamp, 2030},    {0, -1, EdgeMode::Clamp, 10},
      {4, 0, EdgeMode::Wrap, 10},          {0, 0, EdgeMode::Wrap, 30},       {-3, -1, EdgeMode::Wrap, 2030},
      {7, 5, EdgeMode::Wrap, 2010},        {1, 2, EdgeMode::Wrap, 2010},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fetch_sample(src, c.x, c.y, 0, c.edge, bounds), c.want)
        << c.x << "," << c.y << " " << int(c.edge);
  // Bounds larger than the region: the moved position may still miss the region and read 0.
  EXPECT_EQ(fetch_sample(src, 20, 1, 0, EdgeMode::Clamp, {0, 0, 10, 3}), 0.0f);
  // An empty edge rectangle gives nothing to clamp to; a side below 2 wraps onto its first pixel.
  EXPECT_EQ(fetch_sample(src, 5, 1, 0, EdgeMode::Clamp, {2, 2, 2, 2}), 0.0f);
  EXPECT_EQ(fetch_sample(src, 7, 2, 0, EdgeMode::Wrap, {2, 1, 3, 2}), 1020.0f);
  EXPECT_EQ(fetch_sample(src, INT32_MIN, INT32_MAX, 0, EdgeMode::Wrap, {0, 0, 4, 3}), value_at(src, 0, 1, 0));
  EXPECT_EQ(fetch_sample(src, 1, 1, 7, EdgeMode::Clamp, bounds), 0.0f);  // no such channel
}

TEST(FilterRegion, BilinearCentresAndMidpoints) {
  const SourceRegion src = ramp_region({0, 0, 3, 3}, 2);
  float out[2];
  sample_bilinear(src, 1.5f, 2.5f, EdgeMode::Transparent, src.rect, false, out);
  EXPECT_EQ(out[0], value_at(src, 1, 2, 0));
  EXPECT_EQ(out[1], value_at(src, 1, 2, 1));
  sample_bilinear(src, 1.0f, 1.75f, EdgeMode::Transparent, src.rect, false, out);
  // Halfway between columns 0 and 1, a quarter of the way from row 1 to row 2.
  const float want = 0.5f * (0.75f * (1000 + 0) + 0.25f * (2000 + 0)) + 0.5f * (0.75f * 1010 + 0.25f * 2010);
  EXPECT_FLOAT_EQ(out[0], want);
  // Outside the transparent edge the missing taps weigh in as 0; clamped they repeat the border.
  sample_bilinear(src, 0.0f, 0.5f, EdgeMode::Transparent, src.rect, false, out);
  EXPECT_FLOAT_EQ(out[1], 0.5f * 1.0f);
  sample_bilinear(src, 0.0f, 0.5f, EdgeMode::Clamp, src.rect, false, out);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  // A NaN position reads nothing.
  out[0] = 5;
  sample_bilinear(src, NAN, 1.0f, EdgeMode::Clamp, src.rect, false, out);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(FilterRegion, BilinearWithAlphaWeightsColourByAlpha) {
  // Red opaque next to a transparent green: colour stays red, alpha halves.
  const SourceRegion src{{1, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 2, 1}, 4};
  float out[4];
  sample_bilinear(src, 1.0f, 0.5f, EdgeMode::Transparent, src.rect, true, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[3], 0.5f);
  // Entirely transparent: colour 0, alpha 0.
  sample_bilinear(src, 9.0f, 9.0f, EdgeMode::Transparent, src.rect, true, out);
  EXPECT_EQ((std::vector<float>(out, out + 4)), std::vector<float>(4, 0.0f));
}

TEST(FilterRegion, BoxBlursMatchPlainMeans) {
  struct Case {
    int w, h, ch, r;
  } cases[] = {{7, 5, 1, 1}, {9, 4, 3, 2},  {3, 11, 2, 5}, {1, 6, 1, 2},
               {6, 1, 4, 3}, {2, 2, 1, 40}, {5, 9, 4, 2},  {4, 6, 5, 1}};
  for (const auto& c : cases) {
    SourceRegion src = random_region({0, 0, c.w, c.h}, c.ch, c.w * 31 + c.r);
    std::vector<float> got = src.samples;
    box_blur_plane(got, c.w, c.h, c.ch, c.r);
    const std::vector<float> want = box_reference(src.samples, c.w, c.h, c.ch, c.r);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 1e-6f) << c.w << "x" << c.h << "x" << c.ch << " r" << c.r << " @" << i;
    std::vector<float> same = src.samples;
    box_mean_interleaved(same, c.w, c.h, c.ch, c.r);
    EXPECT_EQ(same, got);
  }
  // Radius 0 and empty grids change nothing.
  std::vector<float> v{1, 2, 3, 4};
  box_blur_plane(v, 2, 2, 1, 0);
  box_blur_plane(v, 0, 2, 1, 3);
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4}));
}

TEST(FilterRegion, BoxBlurKeepsConstantsAndChannelsApart) {
  // Channel 0 constant, channel 1 a spike: channel 0 must stay exactly constant, edges included.
  std::vector<float> g(8 * 6 * 2);
  for (size_t i = 0; i < g.size(); i += 2) g[i] = 0.3f;
  g[(3 * 8 + 4) * 2 + 1] = 9.0f;
  box_blur_plane(g, 8, 6, 2, 2);
  double spike_sum = 0;
  for (size_t i = 0; i < g.size(); i += 2) {
    EXPECT_NEAR(g[i], 0.3f, 1e-7f);
    spike_sum += g[i + 1];
  }
  EXPECT_NEAR(spike_sum, 9.0, 1e-4);  // the spike lies away from the edges, so its mass is kept
}

TEST(FilterRegion, GaussianPlaneBoxChoice) {
  SourceRegion src = random_region({0, 0, 9, 7}, 2, 5);
  for (float sigma : {0.29f, 0.5f, -1.0f, NAN}) {
    std::vector<float> g = src.samples;
    gaussian_blur_plane(g, 9, 7, 2, sigma);
    EXPECT_EQ(g, src.samples) << sigma;
  }
  // Sigma 1: widths 1, 1 and 3, so exactly one radius-1 box in each direction.
  std::vector<float> g = src.samples, box = src.samples;
  gaussian_blur_plane(g, 9, 7, 2, 1.0f);
  box_blur_plane(box, 9, 7, 2, 1);
  EXPECT_EQ(g, box);
  // Sigma 5 gives widths 9, 9, 11: radii 4, 4, 5.
  g = src.samples;
  gaussian_blur_plane(g, 9, 7, 2, 5.0f);
  std::vector<float> three = src.samples, scratch;
  for (uint32_t r : {4u, 4u, 5u}) box_blur_rows(three, 9, 2, r, scratch);
  for (uint32_t r : {4u, 4u, 5u}) box_blur_columns(three, 9, 7, 2, r, scratch);
  EXPECT_EQ(g, three);
}

TEST(FilterRegion, GaussianWeights) {
  EXPECT_EQ(gaussian_kernel_1d(0.04f), std::vector<float>{1.0f});
  EXPECT_EQ(gaussian_kernel_1d(NAN), std::vector<float>{1.0f});
  EXPECT_EQ(gaussian_kernel_1d(4.0f).size(), 25u);
  EXPECT_EQ(gaussian_kernel_1d(0.34f).size(), 5u);  // ceil(1.02) = 2
  const std::vector<float> k = gaussian_kernel_1d(1.0f);
  ASSERT_EQ(k.size(), 7u);
  float sum = 0;
  for (float v : k) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(k[i], k[6 - i]);
  EXPECT_NEAR(k[4] / k[3], std::exp(-0.5f), 1e-6f);
  EXPECT_NEAR(k[6] / k[3], std::exp(-4.5f), 1e-6f);
}

TEST(FilterRegion, SeparableConvolutionMatchesDirectSum) {
  const SourceRegion src = random_region({-2, 1, 9, 8}, 3, 11);
  const std::vector<float> hk{0.25f, 0.5f, 0.25f}, vk{0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
  const Rect tile{-3, 0, 6, 9};  // reaches beyond the region on three sides
  const std::vector<float> got = convolve_separable(src, tile, hk, vk, false);
  ASSERT_EQ(got.size(), 9u * 9u * 3u);
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        double s = 0;
        for (int j = -2; j <= 2; ++j)
          for (int i = -1; i <= 1; ++i) s += vk[j + 2] * hk[i + 1] * value_at(src, x + i, y + j, c);
        EXPECT_NEAR(got[((y - tile.y0) * 9 + (x - tile.x0)) * 3 + c], s, 1e-5) << x << "," << y;
      }
  EXPECT_TRUE(convolve_separable(src, {3, 3, 3, 9}, hk, vk, false).empty());

  // A long vertical list over a wide tile: the tile is worked in several column bands.
  const SourceRegion wide = random_region({0, 0, 300, 9}, 4, 12);
  std::vector<float> long_v(129);
  for (size_t k = 0; k < long_v.size(); ++k) long_v[k] = 1.0f / static_cast<float>(1 + (k * 7) % 13);
  const Rect wt{-2, 2, 298, 7};
  const std::vector<float> banded = convolve_separable(wide, wt, hk, long_v, false);
  for (int32_t y = wt.y0; y < wt.y1; ++y)
    for (int32_t x = wt.x0; x < wt.x1; x += 7)
      for (uint32_t c = 0; c < 4; c += 3) {
        double s = 0;
        for (int j = -64; j <= 64; ++j)
          for (int i = -1; i <= 1; ++i) s += long_v[j + 64] * hk[i + 1] * value_at(wide, x + i, y + j, c);
        ASSERT_NEAR(banded[((y - wt.y0) * 300 + (x - wt.x0)) * 4 + c], s, 1e-4) << x << "," << y;
      }
}

TEST(FilterRegion, SeparableConvolutionWithAlpha) {
  // Opaque white pixel at the region's left edge, transparent red beside it: blurring premultiplied
  // keeps the white colour where it spreads, fades alpha against the zeros outside, and a pixel
  // with no alpha anywhere near gets colour 0.
  const SourceRegion src{{1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 4, 1}, 4};
  const std::vector<float> k{0.25f, 0.5f, 0.25f}, one{1.0f};
  const std::vector<float> got = convolve_separable(src, {0, 0, 4, 1}, k, one, true);
  EXPECT_FLOAT_EQ(got[0], 1.0f);
  EXPECT_FLOAT_EQ(got[3], 0.5f);
  EXPECT_FLOAT_EQ(got[4 + 1], 1.0f);
  EXPECT_FLOAT_EQ(got[4 + 3], 0.25f);
  EXPECT_EQ((std::vector<float>(got.begin() + 12, got.end())), std::vector<float>(4, 0.0f));
}

TEST(FilterRegion, LumaAndHash) {
  const float rgb_white[] = {1, 1, 1, 0.2f};
  EXPECT_NEAR(pixel_luma(ColorMode::Rgb, true, rgb_white), 1.0f, 1e-6f);
  const float rgb[] = {1, 0, 0};
  EXPECT_NEAR(pixel_luma(ColorMode::Rgb, false, rgb), 0.299f, 1e-6f);
  const float gray[] = {0.37f};
  EXPECT_EQ(pixel_luma(ColorMode::Grayscale, false, gray), 0.37f);
  const float lab[] = {0.62f, 0.5f, 0.5f};
  EXPECT_EQ(pixel_luma(ColorMode::Lab, false, lab), 0.62f);
  const float indexed[] = {0.0f, 1.0f, 0.0f};
  EXPECT_NEAR(pixel_luma(ColorMode::Indexed, false, indexed), 0.587f, 1e-5f);

  double mean = 0;
  for (uint32_t key = 0; key < 100000; ++key) {
    const float v = hash01(key * 7919u);
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    mean += v;
  }
  EXPECT_NEAR(mean / 100000, 0.5, 0.01);
  EXPECT_EQ(hash01(0xFFFFFFFFu), hash01(0xFFFFFFFFu));
  EXPECT_EQ(hash_noise_u32(0), 0u);
  EXPECT_EQ(hash_noise_u32(1), 0x688990C0u);
  EXPECT_EQ(hash_noise_u32(0xDEADBEEFu), 0xE628C683u);
  EXPECT_EQ(hash01(0x12345678u), 0.9605576992034912f);
  EXPECT_NE(hash_noise_u32(1), hash_noise_u32(2));
}

TEST(FilterRegion, TransposeMovesWholePixels) {
  const SourceRegion src = ramp_region({0, 0, 37, 35}, 2);  // crosses the 32-pixel blocks
  const std::vector<float> t = transpose_region(src.samples, 37, 35, 2);
  ASSERT_EQ(t.size(), src.samples.size());
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < 37; ++x)
      for (int c = 0; c < 2; ++c) ASSERT_EQ(t[(x * 35 + y) * 2 + c], value_at(src, x, y, c));
  EXPECT_EQ(transpose_region(t, 35, 37, 2), src.samples);
  EXPECT_EQ(transpose_region(std::vector<float>(3, 1.0f), 0, 3, 1), std::vector<float>(3, 0.0f));
}

}  // namespace
}  // namespace qv::algo::filter_region_test

namespace qv::algo::filter_region_test {
namespace {

TEST(FilterRegion, LargePlanesBlurOnThePoolExactlyAsInOnePass) {
  // Odd sizes so the last row block and column strip are partial; two channels.
  const uint32_t w = 1031, h = 613, ch = 2;
  ASSERT_GE(size_t{w} * h * ch, kParallelBlurSamples);
  std::vector<float> plane(size_t{w} * h * ch);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 1);
  for (float& v : plane) v = u(rng);
  std::vector<float> serial = plane;
  const float sigma = 9.5f;
  std::vector<float> scratch;
  for (uint32_t r : gaussian_box_radii(sigma)) box_blur_rows(serial, w, ch, r, scratch);
  for (uint32_t r : gaussian_box_radii(sigma)) box_blur_columns(serial, w, h, ch, r, scratch);
  gaussian_blur_plane(plane, w, h, ch, sigma);
  EXPECT_EQ(plane, serial);
}

// The box blur and the guided filter built on it work large planes on the pool; each row and column
// gets the serial arithmetic, so the bits are the one-pass ones.
TEST(FilterRegion, LargeBoxAndGuidedPlanesMatchTheSerialPasses) {
  const uint32_t w = 1031, h = 517;
  std::vector<float> guide(size_t{w} * h), p(guide.size());
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0, 1);
  for (float& v : guide) v = u(rng);
  for (float& v : p) v = u(rng);
  const auto serial_box = [](std::vector<float>& plane, uint32_t pw, uint32_t ph, uint32_t ch, uint32_t r) {
    std::vector<float> scratch;
    box_blur_rows(plane, pw, ch, r, scratch);
    box_blur_columns(plane, pw, ph, ch, r, scratch);
  };
  std::vector<float> four(guide.size() * 4);
  for (size_t i = 0; i < guide.size(); ++i) {
    four[i * 4] = guide[i], four[i * 4 + 1] = p[i];
    four[i * 4 + 2] = guide[i] * guide[i], four[i * 4 + 3] = guide[i] * p[i];
  }
  ASSERT_GE(four.size(), kParallelBlurSamples);
  std::vector<float> pooled = four;
  box_blur_plane(pooled, w, h, 4, 5);
  serial_box(four, w, h, 4, 5);
  ASSERT_EQ(pooled, four);
  const float eps = 0.01f;
  std::vector<float> ab(guide.size() * 2);
  for (size_t i = 0; i < guide.size(); ++i) {
    const float mi = four[i * 4], mp = four[i * 4 + 1], mii = four[i * 4 + 2], mip = four[i * 4 + 3];
    const float a = (mip - mi * mp) / (std::max(mii - mi * mi, 0.0f) + eps);
    ab[i * 2] = a, ab[i * 2 + 1] = mp - a * mi;
  }
  serial_box(ab, w, h, 2, 5);
  // The whole plane's means stream through rings of rows taller than none of its parts: on the pool
  // and on one thread, the bits of the plane passes.
  const auto q = guided_filter_plane(guide, p, w, h, 5, eps);
  ASSERT_EQ(q.size(), guide.size());
  for (size_t i = 0; i < q.size(); ++i) ASSERT_EQ(q[i], ab[i * 2] * guide[i] + ab[i * 2 + 1]) << i;
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const auto alone = guided_filter_plane(guide, p, w, h, 5, eps);
  ASSERT_TRUE(std::equal(q.begin(), q.end(), alone.begin(), alone.end()));
}

// The Gaussian into another plane for a caller that reads some columns: those columns hold
// gaussian_blur_plane's bits, on large planes worked on the pool (where the other columns are left
// with the row passes' values) and on small ones, for column ranges at either edge, inside, or none.
TEST(FilterRegion, GaussianOfSomeColumnsIsThePlaneGaussianThere) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> u(-0.5f, 1.5f);
  struct Case {
    uint32_t w, h, ch;
    float sigma;
    uint32_t first, end;
  } cases[] = {{700, 420, 4, 9.5f, 183, 567}, {700, 420, 4, 2.0f, 0, 64},  {700, 420, 4, 30.0f, 640, 700},
               {1031, 300, 4, 0.2f, 10, 20},  {90, 70, 2, 6.0f, 13, 77},   {600, 500, 4, 5.0f, 300, 300}};
  for (const Case& c : cases) {
    std::vector<float> source(size_t{c.w} * c.h * c.ch);
    for (float& v : source) v = u(rng);
    std::vector<float> whole = source;
    gaussian_blur_plane(whole, c.w, c.h, c.ch, c.sigma);
    std::vector<float> some(source.size(), -9.0f);
    gaussian_blur_columns_of(source, some, c.w, c.h, c.ch, c.sigma, c.first, c.end);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = c.first; x < c.end; ++x)
        for (uint32_t k = 0; k < c.ch; ++k) {
          const size_t i = (size_t{y} * c.w + x) * c.ch + k;
          ASSERT_EQ(some[i], whole[i]) << c.w << "x" << c.h << " sigma " << c.sigma << " at " << x << "," << y;
        }
  }
}

// The anchored blur gives a pixel the same bits from any region holding its whole reach, as a large plane
// worked on the pool or a small one alone, where the region starts left of 0 or not, and it is the same
// Gaussian as the running-sum blur.
TEST(FilterRegion, AnchoredBlurDependsOnlyOnThePixelsItReads) {
  const auto value = [](int64_t x, int64_t y, uint32_t c) {
    const uint64_t k = static_cast<uint64_t>(x * 73856093 ^ y * 19349663 ^ c * 83492791);
    return static_cast<float>((k * 2654435761u >> 7) % 10007) / 10007.0f;
  };
  struct Plane {
    Rect rect;
    std::vector<float> v;
  };
  const uint32_t ch = 2;
  const auto make = [&](Rect r) {
    Plane p{r, {}};
    for (int64_t y = r.y0; y < r.y1; ++y)
      for (int64_t x = r.x0; x < r.x1; ++x)
        for (uint32_t c = 0; c < ch; ++c) p.v.push_back(value(x, y, c));
    return p;
  };
  for (const float sigma : {0.8f, 2.5f, 6.8f}) {
    uint32_t reach = 0;
    for (const uint32_t r : gaussian_box_radii(sigma)) reach += r;
    Plane big = make({-37, -21, 1063, 979});
    ASSERT_GE(big.v.size(), kParallelBlurSamples);
    std::vector<Plane> small{make({-5, 3, 40, 31}), make({11, -9, 52, 20}), make({2, 2, 3 + 2 * static_cast<int32_t>(reach), 60})};
    const auto blur = [&](Plane& p) {
      gaussian_blur_anchored(p.v, static_cast<uint32_t>(p.rect.width()), static_cast<uint32_t>(p.rect.height()), ch,
                             sigma, p.rect.x0, p.rect.y0);
    };
    const std::vector<float> plain_input = small[0].v;
    blur(big);
    size_t compared = 0;
    for (Plane& p : small) {
      blur(p);
      const Rect inner = geom::rect_grown(p.rect, -int64_t{reach});
      for (int32_t y = inner.y0; y < inner.y1; ++y)
        for (int32_t x = inner.x0; x < inner.x1; ++x)
          for (uint32_t c = 0; c < ch; ++c, ++compared) {
            const size_t i = (static_cast<size_t>(y - p.rect.y0) * p.rect.width() + (x - p.rect.x0)) * ch + c;
            const size_t j = (static_cast<size_t>(y - big.rect.y0) * big.rect.width() + (x - big.rect.x0)) * ch + c;
            ASSERT_EQ(p.v[i], big.v[j]) << sigma << " at " << x << "," << y;
          }
    }
    EXPECT_GT(compared, 0u);
    std::vector<float> plain = plain_input;
    gaussian_blur_plane(plain, 45, 28, ch, sigma);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_NEAR(plain[i], small[0].v[i], 1e-6f) << sigma;
  }
  std::vector<float> flat(24, 0.5f), same = flat;
  gaussian_blur_anchored(flat, 4, 3, 2, NAN, 0, 0);
  EXPECT_EQ(flat, same);
}

}  // namespace
}  // namespace qv::algo::filter_region_test
