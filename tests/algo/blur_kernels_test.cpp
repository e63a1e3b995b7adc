#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/filter_region_fixtures.hpp"
#include "algo/lane_math_p.hpp"
#include "algo/result_buffers_p.hpp"

namespace qv::algo::blur_kernels_test {
namespace {

using geom::Rect;
using testing::at;
using testing::expect_tiling_invariant;
using testing::random_region;

// One channel, 0 left of column 6 and 1 from it on, the same in every row.
SourceRegion step_edge(Rect rect) {
  SourceRegion r{{}, rect, 1};
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) r.samples.push_back(x >= 6 ? 1.0f : 0.0f);
  return r;
}

TEST(BlurKernels, EveryKernelReturnsTheTileShape) {
  const SourceRegion rgba = random_region({-4, -4, 12, 12}, 4, 1, true);
  const FilterContext ctx{{0, 0, 8, 8}, raster::ColorMode::Rgb, true};
  const testing::Kernel kernels[] = {
      [](auto& in, auto& t) { return apply_gaussian_blur(in, t, true, 2.0f); },
      [](auto& in, auto& t) { return apply_gaussian_blur(in, t, true, 6.0f); },
      [](auto& in, auto& t) { return apply_box_blur(in, t, true, 2.0f); },
      [](auto& in, auto& t) { return apply_motion_blur(in, t, true, 30.0f, 5.0f); },
      [&](auto& in, auto& t) { return apply_radial_blur(in, t, ctx, 20.0f, true, 0.5f, 0.5f); },
      [&](auto& in, auto& t) { return apply_radial_blur(in, t, ctx, 20.0f, false, 0.5f, 0.5f); },
      [](auto& in, auto& t) { return apply_surface_blur(in, t, true, 2.0f, 15.0f); },
  };
  for (size_t k = 0; k < std::size(kernels); ++k) {
    EXPECT_EQ(kernels[k](rgba, {3, 4, 4, 5}).size(), 4u) << k;
    EXPECT_EQ(kernels[k](rgba, {0, 0, 5, 3}).size(), 60u) << k;
    EXPECT_TRUE(kernels[k](rgba, {3, 4, 3, 9}).empty()) << k;
    EXPECT_TRUE(kernels[k](rgba, {3, 4, 1, 2}).empty()) << k;
    // A tile far from its region reads zeros and still has its full shape.
    EXPECT_EQ(kernels[k](rgba, {100, 100, 102, 101}), std::vector<float>(8, 0.0f)) << k;
    EXPECT_EQ(kernels[k](rgba, {100, 2, 102, 3}), std::vector<float>(8, 0.0f)) << k;
    EXPECT_EQ(kernels[k](rgba, {-100, 2, -98, 3}), std::vector<float>(8, 0.0f)) << k;
  }
}

TEST(BlurKernels, GaussianRadiusOneOnAStepEdge) {
  // Weights exp(-j^2/2) for j = 0..3 are 1, 0.60653066, 0.13533528, 0.011108997 (sum over -3..3 is
  // 2.50594988); every row is the same so the vertical pass changes nothing away from the border.
  const SourceRegion src = step_edge({0, 0, 12, 12});
  const Rect tile{2, 4, 10, 6};
  const std::vector<float> out = apply_gaussian_blur(src, tile, false, 1.0f);
  const float total = 2.50594988f;
  struct Case {
    int32_t x;
    float want;
  } cases[] = {{2, 0.0f},
               {3, 0.011108997f / total},
               {4, (0.13533528f + 0.011108997f) / total},
               {5, (0.60653066f + 0.13533528f + 0.011108997f) / total},
               {6, 1.0f - (0.60653066f + 0.13533528f + 0.011108997f) / total},
               {9, 1.0f - 0.011108997f / total}};  // column 12 lies outside the region
  for (const auto& c : cases)
    for (int32_t y : {4, 5}) EXPECT_NEAR(at(out, tile, 1, c.x, y, 0), c.want, 2e-6f) << c.x;
  EXPECT_NEAR(at(out, tile, 1, 5, 4, 0), 0.300475f, 1e-6f);
}

TEST(BlurKernels, GaussianTinyRadiusIsACopyExceptTransparentColour) {
  const SourceRegion src = random_region({0, 0, 6, 5}, 4, 3, true);
  const Rect tile{1, 1, 5, 4};
  for (float r : {0.0f, 0.04f, -3.0f}) {
    const std::vector<float> got = apply_gaussian_blur(src, tile, true, r);
    std::vector<float> want = crop_region(src, tile);
    for (size_t i = 0; i < want.size(); i += 4)
      if (want[i + 3] <= 1e-7f) want[i] = want[i + 1] = want[i + 2] = 0.0f;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << r << " @" << i;
    // Box radii below 0.5 and negative ones behave the same way.
    EXPECT_EQ(apply_box_blur(src, tile, true, r * 0.1f), got);
  }
}

// A tile too large for the calling thread alone is blurred in row blocks on the pool: its values are
// the same on one thread as on many, and match the reference sums of the boxes.
TEST(BlurKernels, LargeTileGaussianIsTheSameOnOneThreadAsOnMany) {
  const SourceRegion src = random_region({0, 0, 700, 650}, 4, 5, true);
  const Rect tile{20, 10, 690, 640};
  const std::vector<float> many = apply_gaussian_blur(src, tile, true, 20.0f);
  std::vector<float> one;
  {
    const tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = apply_gaussian_blur(src, tile, true, 20.0f);
  }
  ASSERT_EQ(one.size(), tile.area() * 4);
  ASSERT_EQ(one, many);
  // A sample far from every edge: the alpha-weighted mean of a uniform random field is near its middle.
  EXPECT_NEAR(at(one, tile, 4, 355, 325, 0), 0.5f, 0.05f);
}

// The three-box path against the plane blur of the same boxes (f64 sums) on the zero-padded tile.
TEST(BlurKernels, GaussianLargeSigmaIsThreeBoxesPerDirection) {
  for (bool alpha : {false, true}) {
    // Wider than one strip of the vertical chain (64 pixels), so strip edges fall inside the tile.
    const SourceRegion src = random_region({0, 0, 170, 60}, alpha ? 4 : 3, 7, alpha);
    const Rect tile{15, 12, 149, 47};
    for (float sigma : {4.0001f, 5.0f, 9.3f}) {
      const std::array<uint32_t, 3> r = gaussian_box_radii(sigma);
      const int32_t p = static_cast<int32_t>(r[0] + r[1] + r[2] + 1);
      const Rect pad = testing::grown(tile, p);
      const uint32_t ch = src.channels, W = pad.x1 - pad.x0, H = pad.y1 - pad.y0;
      std::vector<float> ref = crop_region_premultiplied(src, pad, alpha);
      std::vector<float> scratch;
      for (uint32_t k : r) box_blur_rows(ref, W, ch, k, scratch);
      for (uint32_t k : r) box_blur_columns(ref, W, H, ch, k, scratch);
      const std::vector<float> got = apply_gaussian_blur(src, tile, alpha, sigma);
      ASSERT_EQ(got.size(), tile.area() * ch);
      for (int32_t y = tile.y0; y < tile.y1; ++y)
        for (int32_t x = tile.x0; x < tile.x1; ++x) {
          const float* rp = &ref[((y - pad.y0) * W + (x - pad.x0)) * ch];
          const float a = alpha ? rp[ch - 1] : 1.0f;
          for (uint32_t c = 0; c < ch; ++c) {
            float want = rp[c];
            if (alpha && c + 1 < ch) want = a > 1e-7f ? want / a : 0.0f;
            ASSERT_NEAR(at(got, tile, ch, x, y, c), want, 2e-5f)
                << sigma << " " << x << "," << y << " c" << c;
          }
        }
    }
  }
  EXPECT_EQ(gaussian_box_radii(4.0001f), (std::array<uint32_t, 3>{3, 4, 4}));
  EXPECT_EQ(gaussian_box_radii(5.0f), (std::array<uint32_t, 3>{4, 4, 5}));
  EXPECT_EQ(gaussian_box_radii(10.0f), (std::array<uint32_t, 3>{9, 9, 10}));
}

TEST(BlurKernels, GaussianSigmaFourIsExactAndFlatFieldsStayFlat) {
  // A flat field whose region covers the whole reach stays flat on both paths.
  SourceRegion flat{std::vector<float>(90 * 90 * 2, 0.0f), {0, 0, 90, 90}, 2};
  for (size_t i = 0; i < flat.samples.size(); i += 2) flat.samples[i] = 0.625f, flat.samples[i + 1] = 1.0f;
  const Rect tile{40, 40, 50, 50};
  for (float sigma : {4.0f, 10.0f}) {
    const std::vector<float> got = apply_gaussian_blur(flat, tile, true, sigma);
    for (size_t i = 0; i < got.size(); i += 2) {
      ASSERT_NEAR(got[i], 0.625f, 1e-5f) << sigma;
      ASSERT_NEAR(got[i + 1], 1.0f, 1e-5f) << sigma;
    }
  }
  // At sigma 4 the weights reach 12 pixels and no further.
  SourceRegion dot{std::vector<float>(41 * 1, 0.0f), {0, 0, 41, 1}, 1};
  dot.samples[20] = 1.0f;
  const std::vector<float> line = apply_gaussian_blur(dot, {0, 0, 41, 1}, false, 4.0f);
  const std::vector<float> k = gaussian_kernel_1d(4.0f);
  EXPECT_GT(line[8], 0.0f);
  EXPECT_EQ(line[7], 0.0f);
  EXPECT_NEAR(line[20], k[12] * k[12], 1e-7f);
}

TEST(BlurKernels, BorderBlursAgainstTransparentBlack) {
  // A white region; the tile reaches beyond it on the left.
  SourceRegion src{{}, {0, 0, 8, 8}, 4};
  for (int i = 0; i < 64; ++i) src.samples.insert(src.samples.end(), {1.0f, 1.0f, 1.0f, 1.0f});
  SourceRegion opaque{{}, {0, 0, 8, 8}, 3};
  for (int i = 0; i < 64; ++i) opaque.samples.insert(opaque.samples.end(), {1.0f, 1.0f, 1.0f});
  const Rect tile{0, 3, 2, 4};
  const std::vector<float> with_alpha = apply_box_blur(src, tile, true, 1.0f);
  EXPECT_NEAR(with_alpha[0], 1.0f, 1e-6f);         // colour kept
  EXPECT_NEAR(with_alpha[3], 2.0f / 3.0f, 1e-6f);  // alpha fades
  const std::vector<float> without = apply_box_blur(opaque, tile, false, 1.0f);
  EXPECT_NEAR(without[0], 2.0f / 3.0f, 1e-6f);  // colour darkens
  EXPECT_NEAR(without[3], 1.0f, 1e-6f);
}

TEST(BlurKernels, BoxBlurIsTheSquareMean) {
  const SourceRegion src = random_region({0, 0, 9, 9}, 2, 21);
  const Rect tile{2, 3, 7, 6};
  const std::vector<float> out = apply_box_blur(src, tile, false, 1.4f);  // rounds to radius 1
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x)
      for (uint32_t c = 0; c < 2; ++c) {
        float s = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) s += src.samples[((y + dy) * 9 + x + dx) * 2 + c];
        EXPECT_NEAR(at(out, tile, 2, x, y, c), s / 9.0f, 1e-6f);
      }
  EXPECT_EQ(apply_box_blur(src, tile, false, 1.5f), apply_box_blur(src, tile, false, 2.0f));
}

TEST(BlurKernels, MotionBlurPath) {
  const SourceRegion src = random_region({0, 0, 10, 10}, 3, 5);
  const Rect tile{2, 2, 8, 8};
  // Below half a pixel nothing moves; a negative distance is its absolute value.
  EXPECT_EQ(apply_motion_blur(src, tile, false, 30.0f, 0.4f), crop_region(src, tile));
  EXPECT_EQ(apply_motion_blur(src, tile, false, 30.0f, -0.4f), crop_region(src, tile));
  EXPECT_EQ(apply_motion_blur(src, tile, false, 30.0f, -6.0f),
            apply_motion_blur(src, tile, false, 30.0f, 6.0f));
  // Distance 0.5 at angle 0: two samples at +-0.25 px.
  const std::vector<float> half = apply_motion_blur(src, tile, false, 0.0f, 0.5f);
  auto v = [&](int x, int y, int c) { return src.samples[(y * 10 + x) * 3 + c]; };
  for (int32_t y = tile.y0; y < tile.y1; ++y)
    for (int32_t x = tile.x0; x < tile.x1; ++x)
      EXPECT_NEAR(at(half, tile, 3, x, y, 1), 0.75f * v(x, y, 1) + 0.125f * (v(x - 1, y, 1) + v(x + 1, y, 1)),
                  1e-6f);
  // At 90 degrees the path is vertical: an image that varies only along x barely changes.
  SourceRegion columns{{}, {0, 0, 10, 10}, 1};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) columns.samples.push_back(x % 4 == 0 ? 1.0f : 0.0f);
  const std::vector<float> vert = apply_motion_blur(columns, tile, false, 90.0f, 3.0f);
  EXPECT_LT(std::fabs(at(vert, tile, 1, 4, 4, 0) - 1.0f), 1e-5f);
  const std::vector<float> horiz = apply_motion_blur(columns, tile, false, 180.0f, 3.0f);
  EXPECT_NEAR(at(horiz, tile, 1, 4, 4, 0), 0.25f, 1e-5f);
}

TEST(BlurKernels, PathBlursOfTransparentAreas) {
  SourceRegion clear{std::vector<float>(12 * 12 * 4, 0.0f), {0, 0, 12, 12}, 4};
  for (size_t i = 0; i < clear.samples.size(); i += 4) clear.samples[i] = 0.9f;  // colour under alpha 0
  const FilterContext ctx{{0, 0, 12, 12}, raster::ColorMode::Rgb, true};
  const Rect tile{3, 3, 9, 9};
  const std::vector<float> zeros(tile.area() * 4, 0.0f);
  EXPECT_EQ(apply_motion_blur(clear, tile, true, 45.0f, 4.0f), zeros);
  EXPECT_EQ(apply_radial_blur(clear, tile, ctx, 30.0f, true, 0.1f, 0.2f), zeros);
  EXPECT_EQ(apply_radial_blur(clear, tile, ctx, 30.0f, false, 0.1f, 0.2f), zeros);
}

TEST(BlurKernels, RadialBlurAmountsAndCentre) {
  const SourceRegion src = random_region({0, 0, 16, 16}, 3, 9);
  const FilterContext ctx{{0, 0, 16, 16}, raster::ColorMode::Rgb, false};
  const Rect tile{0, 0, 16, 16};
  for (bool zoom : {true, false}) {
    // A negative amount collapses every path onto the pixel centre.
    const std::vector<float> none = apply_radial_blur(src, tile, ctx, -5.0f, zoom, 0.5f, 0.5f);
    for (size_t i = 0; i < none.size(); ++i) ASSERT_NEAR(none[i], src.samples[i], 1e-6f) << zoom;
    EXPECT_EQ(apply_radial_blur(src, tile, ctx, 150.0f, zoom, 0.3f, 0.6f),
              apply_radial_blur(src, tile, ctx, 100.0f, zoom, 0.3f, 0.6f));
    // The pixel whose centre is the blur centre keeps its value.
    const std::vector<float> strong =
        apply_radial_blur(src, tile, ctx, 100.0f, zoom, 4.5f / 16.0f, 7.5f / 16.0f);
    for (uint32_t c = 0; c < 3; ++c)
      EXPECT_NEAR(at(strong, tile, 3, 4, 7, c), src.samples[(7 * 16 + 4) * 3 + c], 1e-6f);
  }
  // Zoom far from the centre mixes along the ray: on a field that only varies with the angle around
  // the centre the result is (almost) unchanged, while spin mixes across it.
  SourceRegion rays{{}, {0, 0, 16, 16}, 1};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) rays.samples.push_back(x >= 8 ? 1.0f : 0.0f);
  const Rect px{12, 2, 13, 3};
  EXPECT_NEAR(apply_radial_blur(rays, px, ctx, 40.0f, true, 0.5f, 0.5f)[0], 1.0f, 1e-6f);
  SourceRegion rings{{}, {0, 0, 16, 16}, 1};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) rings.samples.push_back(y >= 8 ? 1.0f : 0.0f);
  const Rect on_axis{14, 7, 15, 9};  // just above and below the boundary, right of the centre
  const std::vector<float> spun = apply_radial_blur(rings, on_axis, ctx, 40.0f, false, 0.5f, 0.5f);
  EXPECT_GT(spun[0], 0.1f);
  EXPECT_LT(spun[1], 0.9f);
}

TEST(BlurKernels, SurfaceBlurWeights) {
  // One row: 0.5, 0.52, 0.9. Radius 1, threshold 15 gives T = 15 / 255 * 2.5; the rows above and
  // below lie outside the region and, without alpha, count as value 0 (weight 0 for these values).
  const SourceRegion row{{0.5f, 0.52f, 0.9f}, {0, 0, 3, 1}, 1};
  const float t = 15.0f / 255.0f * 2.5f;
  const std::vector<float> out = apply_surface_blur(row, {1, 0, 2, 1}, false, 1.0f, 15.0f);
  const float w = 1.0f - 0.02f / t;
  EXPECT_NEAR(out[0], (0.5f * w + 0.52f) / (w + 1.0f), 1e-6f);
  // Threshold 0 behaves like 1; a lone pixel with no close neighbour keeps its value.
  const SourceRegion src = random_region({0, 0, 9, 9}, 2, 17);
  EXPECT_EQ(apply_surface_blur(src, {2, 2, 7, 7}, false, 2.0f, 0.0f),
            apply_surface_blur(src, {2, 2, 7, 7}, false, 2.0f, 1.0f));
  const SourceRegion lone{{0.0f, 1.0f, 0.0f}, {0, 0, 3, 1}, 1};
  EXPECT_EQ(apply_surface_blur(lone, {1, 0, 2, 1}, false, 1.0f, 2.0f)[0], 1.0f);
  // Dark pixels at the region's edge are pulled towards 0 without alpha, not with it.
  const SourceRegion dark{{0.05f, 1.0f, 0.05f, 1.0f}, {0, 0, 2, 1}, 2};
  const std::vector<float> no_alpha = apply_surface_blur(dark, {0, 0, 1, 1}, false, 1.0f, 255.0f);
  EXPECT_LT(no_alpha[0], 0.04f);
  const std::vector<float> with_alpha = apply_surface_blur(dark, {0, 0, 1, 1}, true, 1.0f, 255.0f);
  EXPECT_NEAR(with_alpha[0], 0.05f, 1e-6f);
  EXPECT_EQ(with_alpha[1], 1.0f);
}

// Channels never mix in the surface blur, so a region of four or five channels blurs exactly as its
// channels one by one (each with the alpha channel where there is alpha): the vector paths of one to
// four channels and the general loop agree.
TEST(BlurKernels, SurfaceBlurChannelByChannel) {
  const Rect rect{0, 0, 14, 11}, tile{-1, 2, 12, 9};
  for (uint32_t ch : {4u, 5u})
    for (bool alpha : {false, true}) {
      const SourceRegion many = random_region(rect, ch, 41, alpha);
      const std::vector<float> whole = apply_surface_blur(many, tile, alpha, 3.0f, 60.0f);
      for (uint32_t c = 0; c < (alpha ? ch - 1 : ch); ++c) {
        SourceRegion part{{}, rect, alpha ? 2u : 1u};
        for (size_t i = 0; i < many.samples.size(); i += ch) {
          part.samples.push_back(many.samples[i + c]);
          if (alpha) part.samples.push_back(many.samples[i + ch - 1]);
        }
        const std::vector<float> one = apply_surface_blur(part, tile, alpha, 3.0f, 60.0f);
        for (size_t p = 0; p < tile.area(); ++p)
          ASSERT_EQ(whole[p * ch + c], one[p * part.channels]) << ch << alpha << c << " @" << p;
      }
    }
}

// Colour in the path blurs depends on its own channel and alpha only, so a five-channel region (the
// general loops) blurs as its channels one by one (the vector paths).
TEST(BlurKernels, PathBlursChannelByChannel) {
  const Rect rect{0, 0, 20, 16}, tile{1, 2, 19, 14};
  const FilterContext ctx{rect, raster::ColorMode::Cmyk, true};
  for (bool alpha : {false, true}) {
    const uint32_t ch = 5;
    const SourceRegion many = random_region(rect, ch, 43, alpha);
    const FilterContext c{rect, ctx.mode, alpha};
    const testing::Kernel kernels[] = {
        [&](auto& in, auto& t) { return apply_motion_blur(in, t, alpha, 25.0f, 7.0f); },
        [&](auto& in, auto& t) { return apply_radial_blur(in, t, c, 30.0f, true, 0.4f, 0.6f); },
        [&](auto& in, auto& t) { return apply_radial_blur(in, t, c, 30.0f, false, 0.4f, 0.6f); },
    };
    for (size_t k = 0; k < std::size(kernels); ++k) {
      const std::vector<float> whole = kernels[k](many, tile);
      for (uint32_t col = 0; col < (alpha ? ch - 1 : ch); ++col) {
        SourceRegion part{{}, rect, alpha ? 2u : 1u};
        for (size_t i = 0; i < many.samples.size(); i += ch) {
          part.samples.push_back(many.samples[i + col]);
          if (alpha) part.samples.push_back(many.samples[i + ch - 1]);
        }
        const std::vector<float> one = kernels[k](part, tile);
        for (size_t p = 0; p < tile.area(); ++p) {
          ASSERT_EQ(whole[p * ch + col], one[p * part.channels]) << k << alpha << col << " @" << p;
          if (alpha) {
            ASSERT_EQ(whole[p * ch + ch - 1], one[p * 2 + 1]) << k << col << " @" << p;
          }
        }
      }
    }
  }
}

TEST(BlurKernels, SameValuesWhateverTheTiling) {
  const Rect area{5, -3, 48, 37};
  for (bool alpha : {false, true}) {
    const uint32_t ch = alpha ? 4 : 3;
    const testing::Pattern f = testing::noise_pattern(ch, 31, alpha);
    const FilterContext ctx{area, raster::ColorMode::Rgb, alpha};
    SCOPED_TRACE(alpha);
    expect_tiling_invariant(area, ch, f, 8,
                            [&](auto& in, auto& t) { return apply_gaussian_blur(in, t, alpha, 2.5f); });
    expect_tiling_invariant(area, ch, f, 20,
                            [&](auto& in, auto& t) { return apply_gaussian_blur(in, t, alpha, 6.0f); });
    expect_tiling_invariant(area, ch, f, 3,
                            [&](auto& in, auto& t) { return apply_box_blur(in, t, alpha, 3.0f); });
    expect_tiling_invariant(area, ch, f, 6,
                            [&](auto& in, auto& t) { return apply_motion_blur(in, t, alpha, 33.0f, 9.0f); });
    expect_tiling_invariant(area, ch, f, 3,
                            [&](auto& in, auto& t) { return apply_surface_blur(in, t, alpha, 3.0f, 40.0f); });
    // The radial blur reaches the whole image: every tile reads all of it.
    expect_tiling_invariant(
        area, ch, f, 0,
        [&](auto& in, auto& t) { return apply_radial_blur(in, t, ctx, 25.0f, true, 0.3f, 0.7f); }, 0.0f,
        area);
    expect_tiling_invariant(
        area, ch, f, 0,
        [&](auto& in, auto& t) { return apply_radial_blur(in, t, ctx, 25.0f, false, 0.3f, 0.7f); }, 0.0f,
        area);
  }
}

// The three-box Gaussian run tile by tile gives the whole image's bits: radii from just above the
// exact convolution's to wide, tiles laid from several origins (so their edges fall at every offset
// within the boxes' blocks), each tile read with the driver's margin, on the paths of four-channel
// rows (eight at a time), three and one channel, and a whole image large enough to be blurred in
// parallel row groups.
TEST(BlurKernels, TiledGaussianEqualsTheWholeImageBitForBit) {
  struct Layout {
    Rect area;
    uint32_t ch;
    bool alpha;
    int32_t side;
  };
  const Layout layouts[] = {{{-7, 4, 113, 93}, 4, true, 37},
                            {{3, -11, 98, 70}, 3, false, 29},
                            {{0, 0, 61, 45}, 1, false, 16},
                            {{-5, -3, 595, 512}, 4, true, 160}};
  const std::pair<int32_t, int32_t> origins[] = {{0, 0}, {1, 0}, {0, 1}, {5, 3}, {13, 22}, {-6, 31}};
  for (const Layout& l : layouts) {
    const testing::Pattern f = testing::noise_pattern(l.ch, 17, l.alpha);
    for (float sigma : {4.2f, 6.0f, 9.3f, 17.0f}) {
      if (l.area.width() > 200 && sigma != 17.0f) continue;  // the large image once
      const int32_t m = static_cast<int32_t>(std::ceil(3.0f * sigma)) + 1;
      const Samples whole = apply_gaussian_blur(testing::region_of(testing::grown(l.area, m), l.ch, f), l.area,
                                                l.alpha, sigma);
      ASSERT_EQ(whole.size(), l.area.area() * l.ch);
      for (const auto& [ox, oy] : origins) {
        if (l.area.width() > 200 && ox != 13) continue;
        Samples tiled(whole.size(), -1.0f);
        // Tile edges at area corner + origin + k * side, clipped to the area.
        for (int32_t y0 = l.area.y0 + (oy % l.side) - l.side; y0 < l.area.y1; y0 += l.side)
          for (int32_t x0 = l.area.x0 + (ox % l.side) - l.side; x0 < l.area.x1; x0 += l.side) {
            const Rect tile{std::max(x0, l.area.x0), std::max(y0, l.area.y0), std::min(x0 + l.side, l.area.x1),
                            std::min(y0 + l.side, l.area.y1)};
            if (tile.empty()) continue;
            const Samples part =
                apply_gaussian_blur(testing::region_of(testing::grown(tile, m), l.ch, f), tile, l.alpha, sigma);
            ASSERT_EQ(part.size(), tile.area() * l.ch);
            for (int32_t y = tile.y0; y < tile.y1; ++y)
              std::memcpy(&tiled[((y - l.area.y0) * l.area.width() + (tile.x0 - l.area.x0)) * l.ch],
                          &part[(y - tile.y0) * tile.width() * l.ch], tile.width() * l.ch * sizeof(float));
          }
        ASSERT_EQ(std::memcmp(tiled.data(), whole.data(), whole.size() * sizeof(float)), 0)
            << "ch " << l.ch << " sigma " << sigma << " origin " << ox << "," << oy;
      }
    }
  }
}

// Regions and tiles placed at random against each other (overlapping, disjoint, far away), every
// channel count, parameters across their ranges: every kernel returns the tile's shape and only
// finite values (the sanitizer build checks the reads).
TEST(BlurKernels, RandomPlacementsKeepTheContract) {
  std::mt19937 rng(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int round = 0; round < 150; ++round) {
    const uint32_t ch = static_cast<uint32_t>(pick(1, 5));
    const bool alpha = ch >= 2 && pick(0, 1) == 1;
    const int32_t rx = pick(-40, 40), ry = pick(-40, 40);
    const Rect rect{rx, ry, rx + pick(0, 30), ry + pick(0, 30)};
    const SourceRegion in = random_region(rect, ch, static_cast<uint32_t>(round), alpha);
    const int32_t tx = pick(-60, 60), ty = pick(-60, 60);
    const Rect tile{tx, ty, tx + pick(0, 20), ty + pick(0, 20)};
    const FilterContext ctx{
        {pick(-50, 0), pick(-50, 0), pick(0, 50), pick(0, 50)}, raster::ColorMode::Rgb, alpha};
    const std::vector<float> outs[] = {
        apply_gaussian_blur(in, tile, alpha, real(0.0f, 12.0f)),
        apply_box_blur(in, tile, alpha, real(0.0f, 9.0f)),
        apply_motion_blur(in, tile, alpha, real(-360.0f, 360.0f), real(0.0f, 40.0f)),
        apply_radial_blur(in, tile, ctx, real(1.0f, 100.0f), pick(0, 1) == 1, real(0.0f, 1.0f),
                          real(0.0f, 1.0f)),
        apply_surface_blur(in, tile, alpha, real(1.0f, 6.0f), real(2.0f, 255.0f)),
        apply_unsharp_mask(in, tile, alpha, real(1.0f, 500.0f), real(0.1f, 6.0f), real(0.0f, 255.0f)),
        apply_smart_sharpen(in, tile, alpha, real(1.0f, 500.0f), real(0.1f, 6.0f), real(0.0f, 100.0f)),
        apply_high_pass(in, tile, alpha, real(0.1f, 6.0f)),
        apply_add_noise(in, tile, alpha, real(0.1f, 400.0f), pick(0, 1) == 1, pick(0, 1) == 1,
                        static_cast<uint32_t>(pick(0, 1000))),
    };
    for (size_t k = 0; k < std::size(outs); ++k) {
      ASSERT_EQ(outs[k].size(), tile.area() * ch) << "kernel " << k << " round " << round;
      for (float v : outs[k]) ASSERT_TRUE(std::isfinite(v)) << "kernel " << k << " round " << round;
    }
  }
}

// Runs `f` with the lane loops at `level` at most, putting the previous limit back afterwards.
template <class F>
auto at_lane_level(raster::VectorLevel level, F&& f) {
  const raster::VectorLevel before = detail::limit_lane_level(level);
  auto result = f();
  detail::limit_lane_level(before);
  return result;
}

// The vector levels the processor has above the baseline.
std::vector<raster::VectorLevel> vector_levels() {
  std::vector<raster::VectorLevel> levels;
  for (raster::VectorLevel l : {raster::VectorLevel::Avx2, raster::VectorLevel::Avx512})
    if (l <= raster::best_vector_level()) levels.push_back(l);
  return levels;
}

// The vector loops give the same bits at every vector level as on the baseline path (odd widths so
// the scalar tails run too).
TEST(BlurKernels, VectorPathsMatchBaseline) {
  const SourceRegion src = random_region({0, 0, 93, 41}, 4, 77, true);
  const Rect tile{9, 7, 84, 33};
  const testing::Kernel kernels[] = {
      [](auto& in, auto& t) { return apply_gaussian_blur(in, t, true, 1.7f); },
      [](auto& in, auto& t) { return apply_gaussian_blur(in, t, true, 5.5f); },
      [](auto& in, auto& t) { return apply_box_blur(in, t, false, 2.0f); },
      [](auto& in, auto& t) { return apply_unsharp_mask(in, t, true, 170.0f, 1.3f, 3.0f); },
      [](auto& in, auto& t) { return apply_high_pass(in, t, true, 2.2f); },
  };
  for (size_t k = 0; k < std::size(kernels); ++k) {
    const std::vector<float> base =
        at_lane_level(raster::VectorLevel::Scalar, [&] { return kernels[k](src, tile); });
    for (raster::VectorLevel level : vector_levels())
      EXPECT_EQ(at_lane_level(level, [&] { return kernels[k](src, tile); }), base)
          << k << " level " << static_cast<int>(level);
  }
  // The three-box rows of every channel count, eight at a time (with tails) or through the box kernel.
  for (uint32_t ch : {1u, 2u, 3u, 5u}) {
    const SourceRegion in = random_region({0, 0, 93, 41}, ch, 78, ch >= 2);
    auto blur = [&] { return apply_gaussian_blur(in, tile, ch >= 2, 5.5f); };
    const std::vector<float> base = at_lane_level(raster::VectorLevel::Scalar, blur);
    for (raster::VectorLevel level : vector_levels())
      EXPECT_EQ(at_lane_level(level, blur), base) << ch << " level " << static_cast<int>(level);
  }
  for (uint32_t ch : {1u, 3u, 4u}) {
    const std::vector<float> plane = random_region({0, 0, 37, 29}, ch, 5).samples;
    auto blur = [&] {
      std::vector<float> p = plane;
      gaussian_blur_plane(p, 37, 29, ch, 3.3f);
      return p;
    };
    const std::vector<float> base = at_lane_level(raster::VectorLevel::Scalar, blur);
    for (raster::VectorLevel level : vector_levels())
      EXPECT_EQ(at_lane_level(level, blur), base) << ch << " level " << static_cast<int>(level);
  }
}

}  // namespace
}  // namespace qv::algo::blur_kernels_test

namespace qv::algo::blur_kernels_test {
namespace {

// Un-premultiplying at every vector level (two or four pixels per division) gives the baseline's bits
// for the alphas that decide the rule: at and around the 1e-7 cut, zero, negative, denormal and NaN,
// with colours that are NaN, signed zeros or large; an odd pixel count leaves some for the tails.
TEST(LaneMath, PremultiplyAndUnpremultiplyMatchBaselineAtTheAlphaCut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float alphas[] = {0.0f, 1e-7f, 1.0000001e-7f, 2e-7f, -0.5f, 1e-40f, nan, 1.0f, 0.3f, 0.0078f, 1e-6f};
  const float colours[] = {0.25f, -0.0f, 0.0f, nan, 3e30f, 0.7f, 1.0f};
  for (uint32_t ch : {2u, 4u, 5u}) {
    std::vector<float> px;
    for (size_t i = 0; i < std::size(alphas); ++i) {
      for (uint32_t c = 0; c + 1 < ch; ++c) px.push_back(colours[(i + c) % std::size(colours)]);
      px.push_back(alphas[i]);
    }
    auto unpremultiply = [&] {
      std::vector<float> p = px;
      detail::unpremultiply_pixels(p.data(), std::size(alphas), ch);
      return p;
    };
    const std::vector<float> base = at_lane_level(raster::VectorLevel::Scalar, unpremultiply);
    const std::vector<float> fast = at_lane_level(raster::best_vector_level(), unpremultiply);
    for (raster::VectorLevel level : vector_levels()) {
      const std::vector<float> got = at_lane_level(level, unpremultiply);
      ASSERT_EQ(got.size(), base.size());
      EXPECT_EQ(std::memcmp(got.data(), base.data(), got.size() * sizeof(float)), 0)
          << ch << " level " << static_cast<int>(level);
    }
    // Premultiplying (in place and from another buffer, four pixels a vector at the widest level)
    // gives the baseline's bits for the same pixels.
    auto premultiply_from = [&] {
      std::vector<float> p(px.size(), -1.0f);
      detail::premultiply_pixels_from(p.data(), px.data(), std::size(alphas), ch);
      return p;
    };
    auto premultiply = [&] {
      std::vector<float> p = px;
      detail::premultiply_pixels(p.data(), std::size(alphas), ch);
      return p;
    };
    const std::vector<float> premul_base = at_lane_level(raster::VectorLevel::Scalar, premultiply_from);
    EXPECT_EQ(premul_base[8 * ch], colours[1] * 0.3f) << ch;
    for (raster::VectorLevel level : vector_levels())
      for (const auto& got : {at_lane_level(level, premultiply_from), at_lane_level(level, premultiply)}) {
        ASSERT_EQ(got.size(), premul_base.size());
        EXPECT_EQ(std::memcmp(got.data(), premul_base.data(), got.size() * sizeof(float)), 0)
            << "premultiply " << ch << " level " << static_cast<int>(level);
      }
    // Pixels at or under the cut lose their colour and keep their alpha.
    for (size_t c = 0; c + 1 < ch; ++c) EXPECT_EQ(fast[c], 0.0f) << ch;
    EXPECT_EQ(fast[ch - 1], 0.0f);
    EXPECT_EQ(fast[7 * ch], 0.25f) << ch;  // alpha 1 keeps the colour
    EXPECT_EQ(fast[8 * ch], colours[1] / 0.3f) << ch;
  }
}

}  // namespace
}  // namespace qv::algo::blur_kernels_test

namespace qv::algo::blur_kernels_test {
namespace {

// The Gaussian takes its result vector from the buffers the driver hands back, whose samples are left
// from another tile: it must write every one of them, in the exact convolution of small sigmas and on
// the streamed and parallel box paths of large ones.
TEST(BlurKernels, GaussianWritesEveryValueOfAReusedBuffer) {
  struct Case {
    Rect region, tile;
    float sigma;
  };
  const Case cases[] = {{{0, 0, 60, 50}, {5, 4, 55, 46}, 2.5f},
                        {{0, 0, 90, 70}, {11, 9, 80, 61}, 5.0f},
                        {{0, 0, 700, 680}, {40, 30, 660, 650}, 20.0f}};
  for (const Case& c : cases) {
    const SourceRegion src = random_region(c.region, 4, 3, true);
    const std::vector<float> fresh = apply_gaussian_blur(src, c.tile, true, c.sigma);
    detail::recycle_result_buffer(
        std::vector<float>(fresh.size() + 5, std::numeric_limits<float>::quiet_NaN()));
    const std::vector<float> reused = apply_gaussian_blur(src, c.tile, true, c.sigma);
    detail::release_result_buffers();
    ASSERT_EQ(reused.size(), fresh.size());
    EXPECT_EQ(std::memcmp(reused.data(), fresh.data(), fresh.size() * sizeof(float)), 0) << c.sigma;
  }
}

}  // namespace
}  // namespace qv::algo::blur_kernels_test
