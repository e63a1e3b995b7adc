/*
 * Checks apply_add_noise for repeatability, exact values, the channels it may change and the
 * statistics of its offsets. Sources are either random regions or flat ones, where subtracting the
 * flat value from a result leaves the noise itself. The tests share no state, and every call
 * passes its seed explicitly. After the tile come a flag for a trailing alpha channel, the amount,
 * Gaussian or uniform, monochromatic or not, and the seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/filter_region_fixtures.hpp"

namespace qv::algo::noise_kernels_test {
namespace {

using geom::Rect;
using testing::random_region;

// Repeats one pixel over the whole rectangle, so samples are interleaved and the length of the
// pixel vector sets the channel count.
SourceRegion flat_region(Rect rect, std::vector<float> pixel) {
  SourceRegion r{{}, rect, static_cast<uint32_t>(pixel.size())};
  for (uint64_t i = 0; i < rect.area(); ++i) r.samples.insert(r.samples.end(), pixel.begin(), pixel.end());
  return r;
}

TEST(NoiseKernels, ReproducibleBySeedAndPosition) {
  const SourceRegion src = random_region({0, 0, 16, 16}, 4, 2, true);
  const Rect tile{2, 3, 14, 15};
  for (bool gaussian : {false, true}) {
    const std::vector<float> a = apply_add_noise(src, tile, true, 30.0f, gaussian, false, 7);
    EXPECT_EQ(a, apply_add_noise(src, tile, true, 30.0f, gaussian, false, 7));
    EXPECT_NE(a, apply_add_noise(src, tile, true, 30.0f, gaussian, false, 8));
    // Seed 0 still adds noise.
    EXPECT_NE(apply_add_noise(src, tile, true, 30.0f, gaussian, false, 0), crop_region(src, tile));
    SCOPED_TRACE(gaussian);
    // Noise must depend on a pixel's position in the image, not in its tile; otherwise the result
    // would change with the way the area is divided.
    testing::expect_tiling_invariant(
        {-5, 9, 40, 33}, 4, testing::noise_pattern(4, 4, true), 0,
        [&](auto& in, auto& t) { return apply_add_noise(in, t, true, 80.0f, gaussian, false, 123); });
  }
}

// Pixel (3, 5), seed 7, amount 50, worked out by hand from the key, the hash and the two draws.
TEST(NoiseKernels, KnownValues) {
  const SourceRegion grey = flat_region({0, 0, 8, 8}, {0.5f, 0.5f});
  const Rect px{3, 5, 4, 6};
  const std::vector<float> uniform = apply_add_noise(grey, px, false, 50.0f, false, false, 7);
  // Both channels start at 0.5 but rise by about 0.225 and 0.163, so without the monochromatic
  // flag each channel gets its own draw.
  EXPECT_NEAR(uniform[0], 0.725161224603653f, 1e-6f);
  EXPECT_NEAR(uniform[1], 0.6631603837013245f, 1e-6f);
  const std::vector<float> gaussian = apply_add_noise(grey, px, false, 50.0f, true, false, 7);
  EXPECT_NEAR(gaussian[0], 0.627826138755223f, 1e-6f);
  EXPECT_NEAR(gaussian[1], 0.5988502359658422f, 1e-6f);
}

TEST(NoiseKernels, AlphaAndTransparentPixelsUntouched) {
  const SourceRegion src = random_region({0, 0, 20, 20}, 4, 5, true);
  const Rect tile = src.rect;
  const std::vector<float> o = crop_region(src, tile);
  for (bool mono : {false, true}) {
    const std::vector<float> got = apply_add_noise(src, tile, true, 200.0f, false, mono, 9);
    size_t noisy = 0;
    for (size_t i = 0; i < o.size(); i += 4) {
      EXPECT_EQ(got[i + 3], o[i + 3]);
      if (o[i + 3] <= 0.0f)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(got[i + c], o[i + c]);
      else
        noisy += got[i] != o[i];
    }
    // The region has 20 x 20 = 400 pixels; this bound keeps the test from passing when nearly all
    // are transparent or unchanged.
    EXPECT_GT(noisy, 300u);
  }
}

TEST(NoiseKernels, MonochromaticMovesAllColoursAlike) {
  const SourceRegion src = flat_region({0, 0, 32, 32}, {0.5f, 0.5f, 0.5f, 0.5f, 1.0f});  // CMYK + alpha
  for (bool gaussian : {false, true}) {
    const std::vector<float> mono = apply_add_noise(src, src.rect, true, 50.0f, gaussian, true, 3);
    const std::vector<float> colour = apply_add_noise(src, src.rect, true, 50.0f, gaussian, false, 3);
    size_t differing = 0;
    for (size_t i = 0; i < mono.size(); i += 5) {
      for (int c = 1; c < 4; ++c) EXPECT_EQ(mono[i + c], mono[i]);
      differing += colour[i + 1] != colour[i];
    }
    // Of 1024 pixels, at most 23 may have their first two channels equal by chance.
    EXPECT_GT(differing, 1000u);
  }
  // One grey channel: monochromatic or not, the same draw.
  const SourceRegion grey = random_region({0, 0, 9, 9}, 1, 6);
  EXPECT_EQ(apply_add_noise(grey, grey.rect, false, 40.0f, false, true, 1),
            apply_add_noise(grey, grey.rect, false, 40.0f, false, false, 1));
}

TEST(NoiseKernels, DistributionSpread) {
  const SourceRegion src = flat_region({0, 0, 128, 128}, {0.5f, 0.5f, 0.5f});
  // Uniform at 400: offsets fill +-2 and are not clamped.
  const std::vector<float> u = apply_add_noise(src, src.rect, false, 400.0f, false, false, 11);
  float lo = 1e9f, hi = -1e9f;
  double mean = 0;
  for (float v : u) {
    lo = std::min(lo, v - 0.5f), hi = std::max(hi, v - 0.5f);
    mean += v - 0.5f;
  }
  EXPECT_GE(lo, -2.0f);
  EXPECT_LE(hi, 2.0f);
  // The 49152 samples should put roughly 600 offsets within 0.05 of each end, so falling short
  // means the range is too narrow.
  EXPECT_LT(lo, -1.95f);
  EXPECT_GT(hi, 1.95f);
  EXPECT_NEAR(mean / u.size(), 0.0, 0.02);
  // Gaussian: standard deviation amount / 400.
  const std::vector<float> g = apply_add_noise(src, src.rect, false, 100.0f, true, false, 11);
  double s1 = 0, s2 = 0;
  for (float v : g) s1 += v - 0.5f, s2 += double(v - 0.5f) * (v - 0.5f);
  const double m = s1 / g.size();
  EXPECT_NEAR(m, 0.0, 0.01);
  // Variance is the mean square less the squared mean; amount 100 gives 100 / 400 = 0.25.
  EXPECT_NEAR(std::sqrt(s2 / g.size() - m * m), 0.25, 0.01);
  // An empty tile gives no samples, and a single pixel gives one per channel.
  EXPECT_TRUE(apply_add_noise(src, {3, 3, 3, 3}, false, 100.0f, true, false, 1).empty());
  EXPECT_EQ(apply_add_noise(src, {3, 3, 4, 4}, false, 100.0f, true, false, 1).size(), 3u);
}

}  // namespace
}  // namespace qv::algo::noise_kernels_test
