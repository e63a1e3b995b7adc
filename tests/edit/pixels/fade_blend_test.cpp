// The fade blend: the direct mix against hand-worked values, the before pixel's stored bytes kept where
// the result is the before pixel, and only the region written.
#include "edit/pixels/fade_blend.hpp"

#include <gtest/gtest.h>

#include <array>

#include <random>
#include <vector>

#include "color/display_convert.hpp"
#include "edit/pixels/color.hpp"

namespace qv::edit::fade_blend_test {
namespace {

using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;

// Fills the whole rectangle with the one pixel px, whose sample count has to suit the format.
raster::Surface filled(PixelFormat f, const geom::Rect& r, std::vector<float> px) {
  raster::Surface s = raster::new_surface(f);
  EXPECT_TRUE(raster::fill_region(s, r, px));
  return s;
}

// On a failed read the check is recorded and an empty vector returned, so the missing value is
// never dereferenced.
std::vector<float> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  auto v = raster::read_region(s, {x, y, x + 1, y + 1});
  EXPECT_TRUE(v);
  return v ? *v : std::vector<float>{};
}

// Reads the stored bytes without conversion, for the tests that demand an exact match.
std::vector<uint8_t> bytes_at(const raster::Surface& s, int32_t x, int32_t y) {
  auto v = raster::read_region_raw(s, {x, y, x + 1, y + 1});
  EXPECT_TRUE(v);
  return v ? *v : std::vector<uint8_t>{};
}

TEST(FadeBlend, NormalMixesPremultipliedSamples) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  // Before: opaque red; after: half-transparent blue. At 50 %: alpha 0.75, colour weighted by alpha.
  const raster::Surface before = filled(f, {0, 0, 4, 4}, {1, 0, 0, 1});
  raster::Surface after = filled(f, {0, 0, 4, 4}, {0, 0, 1, 0.5f});
  fade_blend_region(before, after, {0, 0, 4, 4}, color::BlendMode::Normal, 0.5f);
  const auto p = pixel(after, 2, 2);
  EXPECT_NEAR(p[3], 0.75f, 1.0f / 255);
  // Red is 1 * 1 * 0.5 = 0.5 premultiplied and blue 1 * 0.5 * 0.5 = 0.25; dividing by alpha 0.75
  // gives 0.667 and 0.333. The tolerance is one 8-bit step.
  EXPECT_NEAR(p[0], 0.5f / 0.75f, 1.0f / 255);
  EXPECT_NEAR(p[2], 0.25f / 0.75f, 1.0f / 255);
}

TEST(FadeBlend, OnlyTheRegionChanges) {
  const PixelFormat f{ColorMode::Grayscale, SampleType::U8, false};
  const raster::Surface before = filled(f, {0, 0, 300, 10}, {0.0f});
  raster::Surface after = filled(f, {0, 0, 300, 10}, {1.0f});
  // At opacity 0 the region goes back to the before value. Its right edge 260 is exclusive, so x =
  // 259 turns 0 while x = 260 keeps the 1 of the after surface.
  fade_blend_region(before, after, {0, 0, 260, 10}, color::BlendMode::Multiply, 0.0f);
  EXPECT_EQ(pixel(after, 259, 5)[0], 0.0f);
  EXPECT_EQ(pixel(after, 260, 5)[0], 1.0f);
}

// Where the result is the before pixel, its stored samples stay exactly: no trip through display RGB,
// which would move 16-bit grey and Lab samples.
TEST(FadeBlend, BeforePixelKeepsItsStoredBytes) {
  struct Case {
    PixelFormat format;
    std::vector<float> before, after;
    color::BlendMode mode;
    float opacity;
  };
  // There are two ways here to end at the before pixel: a fully transparent after pixel, even at
  // full opacity with Screen, or an opacity of 0.
  const Case cases[] = {
      {{ColorMode::Lab, SampleType::U16, true}, {0.3712f, 0.61f, 0.27f, 1}, {0.9f, 0.5f, 0.5f, 0}, color::BlendMode::Screen, 1.0f},
      {{ColorMode::Lab, SampleType::U16, true}, {0.3712f, 0.61f, 0.27f, 1}, {0.9f, 0.5f, 0.5f, 1}, color::BlendMode::Multiply, 0.0f},
      {{ColorMode::Grayscale, SampleType::U16, true}, {0.123457f, 0.8f}, {0.9f, 0.6f}, color::BlendMode::Normal, 0.0f},
  };
  for (const Case& c : cases) {
    const raster::Surface before = filled(c.format, {0, 0, 8, 8}, c.before);
    raster::Surface after = filled(c.format, {0, 0, 8, 8}, c.after);
    fade_blend_region(before, after, {0, 0, 8, 8}, c.mode, c.opacity);
    EXPECT_EQ(bytes_at(after, 3, 3), bytes_at(before, 3, 3)) << raster::pixel_format_text(c.format);
  }
}

// With both pixels opaque the composite is the blend result itself: 0.5 * 0.5 = 0.25, 0.5 * 1 =
// 0.5 and 0.5 * 0.2 = 0.1.
TEST(FadeBlend, BlendModeAtFullOpacityCompositesTheStepOverTheBefore) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  const raster::Surface before = filled(f, {0, 0, 2, 2}, {0.5f, 0.5f, 0.5f, 1});
  raster::Surface after = filled(f, {0, 0, 2, 2}, {0.5f, 1.0f, 0.2f, 1});
  fade_blend_region(before, after, {0, 0, 2, 2}, color::BlendMode::Multiply, 1.0f);
  const auto p = pixel(after, 1, 1);
  EXPECT_NEAR(p[0], 0.25f, 1e-6);
  EXPECT_NEAR(p[1], 0.5f, 1e-6);
  EXPECT_NEAR(p[2], 0.1f, 1e-6);
  EXPECT_NEAR(p[3], 1.0f, 1e-6);
}

// The byte row of the Normal mix at every vector level this processor has gives the scalar row's bytes,
// over random pixels with many fully transparent and opaque ones and run lengths around the vector width.
TEST(FadeBlend, NormalByteRowMatchesTheScalarRowAtEveryLevel) {
  std::mt19937 rng(7);
  const raster::VectorLevel best = raster::best_vector_level();
  for (SampleType sample : {SampleType::U8, SampleType::U16}) {
    const size_t bps = raster::bytes_per_sample(sample);
    // Covers an empty row, a single pixel, counts just around 8, one short of 32, and a long row,
    // so that vector loops and their leftover pixels both get work.
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{31}, size_t{1000}}) {
      std::vector<uint8_t> b0(n * 4 * bps), b1(n * 4 * bps);
      for (auto* b : {&b0, &b1})
        for (size_t i = 0; i < b->size(); ++i) (*b)[i] = static_cast<uint8_t>(rng());
      // Alpha 0 and full alpha on either side, the mix's special cases.
      for (size_t px = 0; px < n; ++px) {
        // About half the pixels get a special alpha: pick 0 writes 0 and pick 1 full alpha. Odd
        // and even pixels put it on opposite sides, and setting every byte of the sample makes a
        // full 16-bit alpha 0xffff.
        const unsigned pick = rng() % 4;
        if (pick < 2)
          for (size_t k = 0; k < bps; ++k) ((pick == 0) == (px % 2 == 0) ? b0 : b1)[(px * 4 + 3) * bps + k] = pick == 0 ? 0 : 255;
      }
      for (float g : {1.0f, 0.5f, 0.37f, 1e-4f}) {
        // Different filler bytes make a pixel that a row leaves unwritten show up as a mismatch.
        std::vector<uint8_t> want(b0.size(), 0xAB), got(b0.size(), 0xCD);
        ASSERT_TRUE(fade_normal_rgba_row(sample, b0.data(), b1.data(), want.data(), n, g, raster::VectorLevel::Scalar));
        for (auto level : {raster::VectorLevel::Avx2, raster::VectorLevel::Avx512}) {
          // A level above the processor's best must not run, as its instructions would be illegal
          // there.
          if (level > best) continue;
          ASSERT_TRUE(fade_normal_rgba_row(sample, b0.data(), b1.data(), got.data(), n, g, level));
          EXPECT_EQ(got, want) << "samples of " << bps << " bytes, " << n << " pixels, opacity " << g;
        }
      }
    }
  }
  uint8_t px[16] = {};
  // Float samples have no byte row, so the function refuses them by returning false.
  EXPECT_FALSE(fade_normal_rgba_row(SampleType::F32, px, px, px, 1, 0.5f));
}

// A region that cuts tiles (row by row) and one that covers them (whole tiles at once) give the mix of
// each pixel worked alone through the float samples.
TEST(FadeBlend, NormalRegionMatchesThePerPixelMix) {
  for (SampleType sample : {SampleType::U8, SampleType::U16}) {
    const PixelFormat f{ColorMode::Rgb, sample, true};
    std::mt19937 rng(11);
    raster::Surface before = raster::new_surface(f), after = raster::new_surface(f);
    // Two tiles a side: the first rectangle covers all four tiles, the second cuts each of them.
    const int32_t side = raster::kTileSize * 2;
    std::vector<float> v0(size_t(side) * side * 4), v1(v0.size());
    std::uniform_real_distribution<float> u(0, 1);
    for (size_t i = 0; i < v0.size(); ++i) v0[i] = u(rng), v1[i] = u(rng);
    ASSERT_TRUE(raster::write_region(before, {0, 0, side, side}, v0));
    ASSERT_TRUE(raster::write_region(after, {0, 0, side, side}, v1));
    // Read back after storing, so the expected mix starts from the rounded samples the blend sees,
    // not from the random floats.
    const auto s0 = *raster::read_region(before, {0, 0, side, side});
    const auto s1 = *raster::read_region(after, {0, 0, side, side});
    for (const geom::Rect& r : {geom::Rect{0, 0, side, side}, geom::Rect{3, 5, side - 7, side - 2}}) {
      raster::Surface out = after;
      fade_blend_region(before, out, r, color::BlendMode::Normal, 0.6f);
      const auto got = *raster::read_region_raw(out, {0, 0, side, side});
      // Starts as the after bytes, so the comparison also covers the pixels outside the region.
      std::vector<uint8_t> want = *raster::read_region_raw(after, {0, 0, side, side});
      const size_t bpp = 4 * raster::bytes_per_sample(sample);
      for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
          const size_t i = (size_t(y) * side + size_t(x)) * 4;
          // Alpha is mixed straight: 1 before and 0.5 after at 0.6 give 0.7. Colours are mixed
          // multiplied by their alpha and divided by t afterwards; the result is compared by byte,
          // so the order of operations counts.
          const float a0 = s0[i + 3], a1 = s1[i + 3], t = (a1 - a0) * 0.6f + a0;
          float m[4] = {0, 0, 0, t};
          for (size_t k = 0; k < 3; ++k)
            m[k] = t > 1e-9f ? ((s1[i + k] * a1 - s0[i + k] * a0) * 0.6f + s0[i + k] * a0) * (1.0f / t) : 0.0f;
          raster::encode_samples(f, m, {want.data() + i / 4 * bpp, bpp});
        }
      EXPECT_EQ(got, want) << raster::sample_type_name(sample) << " region " << r.x0 << "," << r.y0;
    }
  }
}

// Blend modes over random RGBA8 and RGB16 pixels give the composite worked pixel by pixel through the
// display conversions, to the byte.
TEST(FadeBlend, BlendModesMatchThePerPixelCompositeThroughDisplayRgba) {
  for (const PixelFormat f : {PixelFormat{ColorMode::Rgb, SampleType::U8, true}, PixelFormat{ColorMode::Rgb, SampleType::U16, false}}) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    const int32_t side = 40;
    const size_t spp = raster::samples_per_pixel(f);
    std::vector<float> v0(size_t(side) * side * spp), v1(v0.size());
    // Sample i is alpha when i % 4 is 3, so in the format with alpha every seventh after pixel is
    // fully transparent, which reaches the early branch below; without alpha the zeros fall on
    // colours.
    for (size_t i = 0; i < v0.size(); ++i) v0[i] = u(rng), v1[i] = i % 7 == 3 ? 0.0f : u(rng);
    raster::Surface before = raster::new_surface(f), after = raster::new_surface(f);
    ASSERT_TRUE(raster::write_region(before, {0, 0, side, side}, v0));
    ASSERT_TRUE(raster::write_region(after, {0, 0, side, side}, v1));
    for (const color::BlendMode mode : {color::BlendMode::Multiply, color::BlendMode::Screen, color::BlendMode::Difference}) {
      const float g = 0.45f;
      raster::Surface out = after;
      fade_blend_region(before, out, {0, 0, side, side}, mode, g);
      for (int32_t y = 0; y < side; y += 3)
        for (int32_t x = 0; x < side; x += 2) {
          const auto s0 = pixel(before, x, y), s1 = pixel(after, x, y);
          const color::Rgba p0 = color::pixel_to_rgba(f, s0), p1 = color::pixel_to_rgba(f, s1);
          // Nothing lies over the before pixel here, so its stored bytes are kept; leaving early
          // also keeps ar above 0 for the division below.
          if (p1[3] <= 0) {
            EXPECT_EQ(bytes_at(out, x, y), bytes_at(before, x, y));
            continue;
          }
          const std::array<float, 3> c0{p0[0], p0[1], p0[2]}, c1{p1[0], p1[1], p1[2]};
          const std::array<float, 3> fb = color::blend_rgb(mode, c0, c1);
          // cover is the part of the before pixel that shows past the step, ar the alpha of the
          // full composite, and a that alpha faded by g. With alphas 1 before and 0.5 after, cover
          // is 0.5 and both ar and a are 1.
          const float cover = (1 - p1[3]) * p0[3], ar = p1[3] + cover, a = (ar - p0[3]) * g + p0[3];
          std::vector<float> want(spp);
          float rgb[3];
          for (size_t i = 0; i < 3; ++i) {
            // Where both pixels cover, the blended colour counts; where one covers alone, its own
            // colour; dividing by ar undoes the weighting.
            const float mixed = (p1[3] * p0[3] * fb[i] + (1 - p0[3]) * p1[3] * c1[i] + cover * c0[i]) / ar;
            rgb[i] = a > 1e-9f ? ((mixed * ar - c0[i] * p0[3]) * g + c0[i] * p0[3]) / a : 0.0f;
          }
          encode_color_for_mode(f.alpha, f.mode, rgb[0], rgb[1], rgb[2], a, want);
          std::vector<uint8_t> bytes(raster::bytes_per_pixel(f));
          raster::encode_samples(f, want, bytes);
          EXPECT_EQ(bytes_at(out, x, y), bytes) << raster::pixel_format_text(f) << " at " << x << "," << y;
        }
    }
  }
}

}  // namespace
}  // namespace qv::edit::fade_blend_test
