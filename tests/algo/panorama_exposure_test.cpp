// Exposure gains and the vignetting fall-off fitted to a panorama's overlaps: the sampling grid, which
// overlaps count, the priors' pull towards no change and the fall-off with and without cameras.
#include "algo/panorama_exposure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace qv::algo::panorama_exposure_test {
namespace {

// A w x h view at (x0, y0) of a smooth three-channel scene, times `gain` and exp(falloff rho) around
// the view's own centre (rho 1 at its corners).
WarpedImage view(uint32_t w, uint32_t h, int32_t x0, int32_t y0, float gain, double falloff = 0.0) {
  WarpedImage im;
  im.width = w, im.height = h, im.x = x0, im.y = y0, im.channels = 3;
  im.mask.assign(size_t{w} * h, 1.0f);
  im.colour.resize(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double sx = x0 + x, sy = y0 + y;
      const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
      const double rho = (dx * dx + dy * dy) / (0.25 * (double(w) * w + double(h) * h));
      for (int c = 0; c < 3; ++c) {
        const double scene = 0.45 + 0.2 * std::sin(sx * 0.05 + c) * std::cos(sy * 0.04 - c);
        im.colour[(size_t{y} * w + x) * 3 + c] = static_cast<float>(scene * gain * std::exp(falloff * rho));
      }
    }
  return im;
}

PanoramaTransform shifted(double x0, double y0) {
  PanoramaTransform c;
  c.matrix = {1, 0, x0, 0, 1, y0, 0, 0, 1};
  return c;
}

TEST(PanoramaExposure, GridStepKeepsAboutFortyThousandPoints) {
  const std::vector<std::pair<uint64_t, uint32_t>> cases = {
      {0, 1}, {60000, 1}, {80000, 2}, {4000000, 10}, {4000001, 10}, {4040000, 11}, {~uint64_t{0}, 21474837}};
  for (const auto& [area, step] : cases) EXPECT_EQ(exposure_sample_step(area), step) << area;
}

TEST(PanoramaExposure, SamplesComeFromTrustedOverlapsOnly) {
  // Three flat 10 x 10 images over the same pixels give three pairs per point, in image order.
  std::vector<WarpedImage> three;
  for (float v : {0.3f, 0.4f, 0.5f}) {
    WarpedImage im = view(10, 10, 0, 0, 1.0f);
    std::fill(im.colour.begin(), im.colour.end(), v);
    three.push_back(std::move(im));
  }
  auto samples = exposure_overlap_samples(three, nullptr);
  ASSERT_EQ(samples.size(), 300u);
  EXPECT_EQ(std::pair(samples[0].a, samples[0].b), std::pair(size_t{0}, size_t{1}));
  EXPECT_EQ(std::pair(samples[1].a, samples[1].b), std::pair(size_t{0}, size_t{2}));
  EXPECT_EQ(std::pair(samples[2].a, samples[2].b), std::pair(size_t{1}, size_t{2}));
  EXPECT_EQ(samples[2].b_values, std::vector<float>(3, 0.5f));

  // Each rule drops the pair: a partly covered pixel, a blown-out or black channel, a factor above e,
  // a NaN; the last 0.98 and a factor just under e still count.
  using Change = std::function<void(WarpedImage&)>;
  const std::vector<std::pair<Change, size_t>> rules = {
      {[](WarpedImage& b) { b.mask.assign(b.mask.size(), 0.999f); }, 0},
      {[](WarpedImage& b) { for (size_t i = 0; i < b.colour.size(); i += 3) b.colour[i] = 0.99f; }, 0},
      {[](WarpedImage& b) { for (size_t i = 1; i < b.colour.size(); i += 3) b.colour[i] = 0.01f; }, 0},
      {[](WarpedImage& b) { std::fill(b.colour.begin(), b.colour.end(), 0.3f * 2.72f); }, 0},
      {[](WarpedImage& b) { b.colour[0] = std::nanf(""); }, 99},
      {[](WarpedImage& b) { std::fill(b.colour.begin(), b.colour.end(), 0.98f); }, 100},
      {[](WarpedImage& b) { std::fill(b.colour.begin(), b.colour.end(), 0.36f * 2.7f); }, 100},
  };
  for (size_t k = 0; k < rules.size(); ++k) {
    std::vector<WarpedImage> two{three[0], three[1]};
    if (k == 5) std::fill(two[0].colour.begin(), two[0].colour.end(), 0.9f);
    if (k == 6) std::fill(two[0].colour.begin(), two[0].colour.end(), 0.36f);
    rules[k].first(two[1]);
    EXPECT_EQ(exposure_overlap_samples(two, nullptr).size(), rules[k].second) << "rule " << k;
  }
  // Images side by side meet nowhere.
  const std::vector<WarpedImage> apart{view(10, 10, 0, 0, 1), view(10, 10, 10, 0, 1)};
  EXPECT_TRUE(exposure_overlap_samples(apart, nullptr).empty());
}

TEST(PanoramaExposure, GainsMeetBetweenTheImagesPulledSlightlyTowardsOne) {
  // 60 x 10 views, 10 x 10 px in common (100 samples), the right one 10 % brighter.
  const std::vector<WarpedImage> images{view(60, 10, 0, 0, 1.0f), view(60, 10, 50, 0, 1.1f)};
  const ExposureModel m = stitch_panorama_images(images, nullptr, true, false);
  ASSERT_EQ(m.gains.size(), 2u);
  for (uint32_t c = 0; c < 3; ++c) {
    const double ratio = double(m.gains[1][c]) / m.gains[0][c];
    EXPECT_GT(ratio, 1.0999) << c;
    EXPECT_LT(ratio, 1.09998) << c;
    EXPECT_LT(m.gains[0][c], 1.0f);
    EXPECT_GT(m.gains[1][c], 1.0f);
    EXPECT_NEAR(std::log(m.gains[0][c]), -std::log(m.gains[1][c]), 1e-3) << c;
  }
  EXPECT_EQ(std::pair(m.alpha, m.beta), std::pair(0.0, 0.0));
}

TEST(PanoramaExposure, NothingToFitGivesTheUnitModel) {
  const std::vector<WarpedImage> images{view(200, 100, 0, 0, 1.0f), view(200, 100, 100, 0, 1.1f)};
  const std::vector<PanoramaTransform> cams{shifted(0, 0), shifted(100, 0)};
  const std::vector<std::array<double, 2>> sizes{{200, 100}, {200, 100}};
  const StitchCameras cameras{cams, sizes};
  auto is_unit = [](const ExposureModel& m, size_t n, size_t ch) {
    return m.gains == std::vector<std::vector<float>>(n, std::vector<float>(ch, 1.0f)) && m.alpha == 0 &&
           m.beta == 0;
  };
  EXPECT_TRUE(is_unit(stitch_panorama_images(images, &cameras, false, false), 2, 3));
  // Vignetting without cameras is not asked for.
  EXPECT_TRUE(is_unit(stitch_panorama_images(images, nullptr, false, true), 2, 3));
  EXPECT_TRUE(is_unit(stitch_panorama_images({}, nullptr, true, true), 0, 1));
  // A white overlap has no usable sample; 19 samples are too few, 20 enough.
  std::vector<WarpedImage> white = images;
  for (WarpedImage& im : white) std::fill(im.colour.begin(), im.colour.end(), 1.0f);
  EXPECT_TRUE(is_unit(stitch_panorama_images(white, &cameras, true, true), 2, 3));
  for (const auto& [columns, unit] : {std::pair{19, true}, std::pair{20, false}}) {
    const std::vector<WarpedImage> narrow{view(100, 1, 0, 0, 1.0f), view(100, 1, 100 - columns, 0, 1.1f)};
    EXPECT_EQ(is_unit(stitch_panorama_images(narrow, nullptr, true, false), 2, 3), unit) << columns;
  }
}

TEST(PanoramaExposure, VignettingIsFittedThroughTheCameras) {
  // Two 340 x 300 views 220 px apart, each darkened by exp(-0.3 rho) around its own centre.
  const std::vector<WarpedImage> images{view(340, 300, 0, 0, 1.0f, -0.3), view(340, 300, 220, 0, 1.0f, -0.3)};
  const std::vector<PanoramaTransform> cams{shifted(0, 0), shifted(220, 0)};
  const std::vector<std::array<double, 2>> sizes{{340, 300}, {340, 300}};
  const StitchCameras cameras{cams, sizes};
  EXPECT_NEAR(*normalised_radius2(cams[1], sizes[1], 220, 0), 1.0, 1e-12);
  EXPECT_NEAR(*normalised_radius2(cams[1], sizes[1], 390, 150), 0.0, 1e-12);
  PanoramaTransform off = cams[0];
  off.projection = kNotPlaced;
  EXPECT_FALSE(normalised_radius2(off, sizes[0], 10, 10));

  // Without exposure compensation the gains stay exactly 1 and only the fall-off is fitted.
  const ExposureModel only = stitch_panorama_images(images, &cameras, false, true);
  EXPECT_EQ(only.gains, std::vector<std::vector<float>>(2, std::vector<float>(3, 1.0f)));
  EXPECT_NEAR(only.alpha + only.beta, -0.3, 0.05);  // the fall-off at the corners
  EXPECT_NEAR(only.alpha, -0.3, 0.1);
  // With it, the equal exposures keep gains near 1.
  const ExposureModel both = stitch_panorama_images(images, &cameras, true, true);
  EXPECT_NEAR(both.alpha, only.alpha, 0.02);
  for (const auto& g : both.gains)
    for (float v : g) EXPECT_NEAR(v, 1.0f, 0.02f);
  // A fall-off far beyond the clamps stays within them.
  const std::vector<WarpedImage> steep{view(340, 300, 0, 0, 1.0f, -4.0), view(340, 300, 220, 0, 1.0f, -4.0)};
  const ExposureModel clamped = stitch_panorama_images(steep, &cameras, false, true);
  EXPECT_GE(clamped.alpha, -2.0);
  EXPECT_LE(clamped.alpha, 0.5);
  EXPECT_GE(clamped.beta, -2.0);
  EXPECT_LE(clamped.beta, 2.0);
}

}  // namespace
}  // namespace qv::algo::panorama_exposure_test
