// Display RGBA of pixels and surfaces, and surface format conversion.
#include "color/display_convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "base/fault.hpp"
#include "color/color.hpp"
#include "color/display_transform.hpp"
#include "color/luma.hpp"
#include "raster/surface.hpp"

namespace qv::color::display_convert_test {
namespace {

using raster::ColorMode;
using raster::SampleType;
using raster::Surface;

constexpr PixelFormat fmt(ColorMode m, SampleType s, bool alpha) { return {m, s, alpha}; }

std::vector<float> to_vec(const PixelSamples& p) { return {p.span().begin(), p.span().end()}; }

// Every grey written from colour is the luma to the bit, out-of-range colour included (filters and
// effects compare their own greys against these).
TEST(Luma, GreyPixelsAreTheLumaBitForBit) {
  EXPECT_EQ(luma(1, 0, 0), 0.299f);
  EXPECT_EQ(luma(255, 255, 255), (0.299f * 255 + 0.587f * 255) + 0.114f * 255);
  const float values[] = {0.0f, 1.0f, 0.1f, 0.7f, -0.25f, 1.5f, 0.333f};
  for (float r : values)
    for (float g : values)
      for (float b : values) {
        const PixelSamples grey =
            rgba_to_pixel(fmt(ColorMode::Grayscale, SampleType::F32, true), {r, g, b, 0.5f});
        EXPECT_EQ(grey.values[0], luma(r, g, b)) << r << " " << g << " " << b;
      }
}

TEST(PixelToRgba, ByMode) {
  struct Case {
    PixelFormat format;
    std::vector<float> samples;
    Rgba want;
  };
  const Case cases[] = {
      {fmt(ColorMode::Grayscale, SampleType::U8, false), {0.25f}, {0.25f, 0.25f, 0.25f, 1}},
      {fmt(ColorMode::Grayscale, SampleType::U8, true), {0.25f, 0.5f}, {0.25f, 0.25f, 0.25f, 0.5f}},
      {fmt(ColorMode::Rgb, SampleType::F32, false), {1.5f, -0.5f, 0.2f}, {1.5f, -0.5f, 0.2f, 1}},
      {fmt(ColorMode::Multichannel, SampleType::U16, true), {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {fmt(ColorMode::Duotone, SampleType::U8, true), {0.7f, 0.0f}, {0.7f, 0.7f, 0.7f, 0.0f}},
  };
  for (const Case& c : cases) EXPECT_EQ(pixel_to_rgba(c.format, c.samples), c.want);

  const float mid = 128.0f / 255.0f;
  const Rgb lab_grey = lab_to_srgb({50, 0, 0});
  EXPECT_EQ(pixel_to_rgba(fmt(ColorMode::Lab, SampleType::U16, true), std::vector<float>{0.5f, mid, mid, 0.25f}),
            (Rgba{lab_grey[0], lab_grey[1], lab_grey[2], 0.25f}));

  ForceColorFormulas formulas;
  EXPECT_EQ(pixel_to_rgba(fmt(ColorMode::Cmyk, SampleType::U8, true), std::vector<float>{0, 1, 1, 0, 0.5f}),
            (Rgba{1, 0, 0, 0.5f}));
}

TEST(PixelToRgba, TooFewSamplesIsAnInternalFault) {
  EXPECT_THROW(pixel_to_rgba(fmt(ColorMode::Rgb, SampleType::U8, true), std::vector<float>{1, 1, 1}),
               base::InternalFault);
  EXPECT_THROW(convert_pixel_values(fmt(ColorMode::Cmyk, SampleType::U8, false),
                                    fmt(ColorMode::Rgb, SampleType::U8, false), std::vector<float>{0, 0, 0}),
               base::InternalFault);
}

TEST(RgbaToPixel, ByMode) {
  ForceColorFormulas formulas;
  struct Case {
    PixelFormat format;
    Rgba rgba;
    std::vector<float> want;
  };
  const Case cases[] = {
      {fmt(ColorMode::Grayscale, SampleType::U8, true), {1, 0, 0, 0.5f}, {0.299f, 0.5f}},
      {fmt(ColorMode::Rgb, SampleType::U8, false), {1, 0, 0, 0.5f}, {1, 0, 0}},
      {fmt(ColorMode::Cmyk, SampleType::U8, true), {1, 0, 0, 0.3f}, {0, 1, 1, 0, 0.3f}},
      {fmt(ColorMode::Cmyk, SampleType::U16, true), {0.5f, 0.5f, 0.5f, 0.7f}, {0, 0, 0, 0.5f, 0.7f}},
      {fmt(ColorMode::Indexed, SampleType::U8, true), {2, -1, 0.5f, 1}, {2, -1, 0.5f, 1}},  // unclamped
  };
  for (const Case& c : cases) EXPECT_EQ(to_vec(rgba_to_pixel(c.format, c.rgba)), c.want);

  // Lab samples are normalised: white is L 100, a = b = 0 -> (1, 128/255, 128/255).
  const auto lab = rgba_to_pixel(fmt(ColorMode::Lab, SampleType::F32, false), {1, 1, 1, 1});
  ASSERT_EQ(lab.count, 3);
  EXPECT_NEAR(lab[0], 1.0f, 1e-5f);
  EXPECT_NEAR(lab[1], 128.0f / 255.0f, 1e-5f);
  EXPECT_NEAR(lab[2], 128.0f / 255.0f, 1e-5f);
}

TEST(ConvertPixelValues, SameModeCarriesAlphaDifferentModeGoesThroughRgba) {
  const auto rgba8 = fmt(ColorMode::Rgb, SampleType::U8, true);
  const auto rgb16 = fmt(ColorMode::Rgb, SampleType::U16, false);
  EXPECT_EQ(to_vec(convert_pixel_values(rgba8, rgb16, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f})),
            (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(to_vec(convert_pixel_values(rgb16, rgba8, std::vector<float>{0.1f, 0.2f, 0.3f})),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 1}));
  // Same mode keeps out-of-range values (no trip through display colour).
  EXPECT_EQ(to_vec(convert_pixel_values(rgb16, rgb16, std::vector<float>{1.5f, -2, 0})),
            (std::vector<float>{1.5f, -2, 0}));
  const auto grey = fmt(ColorMode::Grayscale, SampleType::U8, true);
  EXPECT_EQ(to_vec(convert_pixel_values(grey, rgba8, std::vector<float>{0.6f, 0.2f})),
            (std::vector<float>{0.6f, 0.6f, 0.6f, 0.2f}));
}

Surface make_surface(PixelFormat format, std::vector<float> fill_default = {}) {
  return fill_default.empty() ? raster::new_surface(format)
                              : raster::new_surface_with_default(format, fill_default);
}

// Profile conversions of CMYK and Lab reads reuse the results of the last two colours: runs, colours
// that alternate (ink and the clear pixels between glyphs), a third colour that pushes one out and
// then both coming back, runs whose alpha alone changes, and a row that goes on in the next tile all
// read as pixel by pixel, through the built-in profile as well as the formulas.
TEST(ReadRegionRgba, RunsOfOneColourReadAsEachPixelAlone) {
  for (const bool formulas : {false, true})
    for (const PixelFormat format : {fmt(ColorMode::Cmyk, SampleType::U8, true), fmt(ColorMode::Lab, SampleType::U8, true)}) {
      std::optional<ForceColorFormulas> forced;
      if (formulas) forced.emplace();
      Surface s = make_surface(format, {0, 0, 0, 0, 0});
      const size_t spp = raster::samples_per_pixel(format);
      const float colours[3][4] = {{0.1f, 0.5f, 0.9f, 0.3f}, {0.7f, 0.2f, 0.4f, 0.0f}, {0.25f, 0.8f, 0.05f, 0.6f}};
      // a, a, a, b, a, b, b, c, a, c, b, a, b, a, then a under changing alphas across the tile edge at 256.
      const int kind[] = {0, 0, 0, 1, 0, 1, 1, 2, 0, 2, 1, 0, 1, 0, 0, 0, 0, 0};
      constexpr int32_t kX0 = 244, kCount = 18;
      std::vector<float> values(spp);
      for (int32_t i = 0; i < kCount; ++i) {
        for (size_t c = 0; c + 1 < spp; ++c) values[c] = colours[kind[i]][c];
        values[spp - 1] = i < 14 ? 1.0f : float(i - 13) / 4.0f;
        raster::write_pixel(s, kX0 + i, 0, values);
      }
      std::vector<float> rgba(kCount * 4);
      read_region_rgba(s, {kX0, 0, kX0 + kCount, 1}, rgba);
      std::vector<uint32_t> words(kCount);
      read_region_rgba8(s, {kX0, 0, kX0 + kCount, 1}, words);
      for (int32_t i = 0; i < kCount; ++i) {
        const Rgba want = pixel_rgba_at(s, kX0 + i, 0);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(rgba[size_t(i) * 4 + c], want[c]) << formulas << " " << i << " c" << c;
        uint8_t bytes[4];
        std::memcpy(bytes, &words[size_t(i)], 4);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(bytes[c], raster::encode_u8(want[c])) << formulas << " " << i << " c" << c;
      }
    }
}

// Reads straddle tiles (stored and absent) in every path and must agree with per-pixel conversion.
TEST(ReadRegionRgba, MatchesPixelByPixelAcrossTilesAndFormats) {
  ForceColorFormulas formulas;
  const PixelFormat formats[] = {
      fmt(ColorMode::Rgb, SampleType::U8, true),      fmt(ColorMode::Grayscale, SampleType::U8, true),
      fmt(ColorMode::Grayscale, SampleType::U16, false), fmt(ColorMode::Cmyk, SampleType::U8, true),
      fmt(ColorMode::Lab, SampleType::U16, false),      fmt(ColorMode::Rgb, SampleType::F32, false),
  };
  const geom::Rect region{250, -5, 262, 4};  // four tiles: (0,-1), (1,-1), (0,0), (1,0)
  for (const PixelFormat format : formats) {
    Surface s = make_surface(format, {0.2f, 0.4f, 0.6f, 0.8f, 0.9f});
    const size_t spp = raster::samples_per_pixel(format);
    std::vector<float> values(spp);
    for (int32_t y = -5; y < 4; ++y)
      for (int32_t x = 250; x < 262; ++x) {
        if (x >= 256 && y < 0) continue;  // tile (1, -1) stays absent
        for (size_t c = 0; c < spp; ++c) values[c] = float((x * 7 + y * 13 + int(c) * 29) % 97) / 96.0f;
        raster::write_pixel(s, x, y, values);
      }
    ASSERT_EQ(s.tiles.size(), 3u);

    const size_t n = 12 * 9;
    std::vector<float> rgba(n * 4 + 4, -7.0f);
    std::vector<uint32_t> words(n + 1, 0xdeadbeef);
    read_region_rgba(s, region, rgba);
    read_region_rgba8(s, region, words);
    for (int32_t y = -5; y < 4; ++y)
      for (int32_t x = 250; x < 262; ++x) {
        const size_t e = size_t(y + 5) * 12 + size_t(x - 250);
        const Rgba want = pixel_rgba_at(s, x, y);
        for (int c = 0; c < 4; ++c) ASSERT_EQ(rgba[e * 4 + c], want[c]) << x << "," << y << " c" << c;
        uint8_t bytes[4];
        std::memcpy(bytes, &words[e], 4);
        for (int c = 0; c < 4; ++c) ASSERT_EQ(bytes[c], raster::encode_u8(want[c])) << x << "," << y;
      }
    // Entries beyond the region are untouched.
    EXPECT_EQ(rgba[n * 4], -7.0f);
    EXPECT_EQ(words[n], 0xdeadbeefu);
  }
}

TEST(ReadRegionRgba8, QuantisesLikeSampleEncoding) {
  Surface grey16 = make_surface(fmt(ColorMode::Grayscale, SampleType::U16, false));
  raster::write_pixel(grey16, 0, 0, std::vector<float>{32768.0f / 65535.0f});
  uint32_t word = 0;
  read_region_rgba8(grey16, {0, 0, 1, 1}, {&word, 1});
  uint8_t bytes[4];
  std::memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 128);
  EXPECT_EQ(bytes[1], 128);
  EXPECT_EQ(bytes[2], 128);
  EXPECT_EQ(bytes[3], 255);

  Surface f32 = make_surface(fmt(ColorMode::Rgb, SampleType::F32, true));
  raster::write_pixel(f32, 3, 3, std::vector<float>{std::numeric_limits<float>::quiet_NaN(), 1.7f, -0.2f, 0.5f});
  read_region_rgba8(f32, {3, 3, 4, 4}, {&word, 1});
  std::memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 0);  // NaN
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 128);
}

TEST(ReadRegionRgba, ShortBufferIsAnInternalFaultAndEmptyRegionWritesNothing) {
  Surface s = make_surface(fmt(ColorMode::Rgb, SampleType::U8, true));
  std::vector<float> rgba(4 * 5);
  std::vector<uint32_t> words(5);
  EXPECT_THROW(read_region_rgba(s, {0, 0, 3, 2}, rgba), base::InternalFault);
  EXPECT_THROW(read_region_rgba8(s, {0, 0, 3, 2}, words), base::InternalFault);
  read_region_rgba(s, {5, 5, 5, 9}, {});
  read_region_rgba8(s, {5, 5, 5, 9}, {});
}

TEST(ConvertSurfaceFormat, KeepsTileKeysAndConvertsDefault) {
  const auto rgb8 = fmt(ColorMode::Rgb, SampleType::U8, false);
  const auto grey16 = fmt(ColorMode::Grayscale, SampleType::U16, false);
  Surface s = make_surface(rgb8, {1, 0, 0});
  raster::write_pixel(s, 0, 0, std::vector<float>{0, 1, 0});
  raster::write_pixel(s, 300, 10, std::vector<float>{0, 0, 1});
  raster::write_pixel(s, -1, -1, std::vector<float>{1, 0, 0});  // equals the default: still converted
  const Surface before = s;

  const Surface g = convert_surface_format(s, grey16);
  EXPECT_EQ(s, before);
  EXPECT_EQ(g.format, grey16);
  ASSERT_EQ(g.tiles.size(), 3u);
  auto gi = g.tiles.begin();
  for (const auto& [key, tile] : s.tiles) {
    EXPECT_EQ(gi->first, key);
    EXPECT_NE(raster::tile_id(gi->second), raster::tile_id(tile));
    ++gi;
  }
  const float luma_red = 0.299f, luma_green = 0.587f, luma_blue = 0.114f;
  auto grey_at = [&](const Surface& surf, int x, int y) {
    float v;
    raster::sample_pixel(surf, x, y, {&v, 1});
    return v;
  };
  EXPECT_EQ(grey_at(g, 1000, 1000), raster::decode_u16(raster::encode_u16(luma_red)));  // default
  EXPECT_EQ(grey_at(g, 0, 0), raster::decode_u16(raster::encode_u16(luma_green)));
  EXPECT_EQ(grey_at(g, 300, 10), raster::decode_u16(raster::encode_u16(luma_blue)));
  EXPECT_EQ(grey_at(g, -1, -1), raster::decode_u16(raster::encode_u16(luma_red)));
  EXPECT_EQ(grey_at(g, 5, 5), raster::decode_u16(raster::encode_u16(luma_red)));  // untouched pixel

  // Back to 8-bit RGB: grey values in every channel, same keys.
  const Surface back = convert_surface_format(g, rgb8);
  EXPECT_EQ(back.tiles.size(), 3u);
  float px[3];
  raster::sample_pixel(back, 0, 0, px);
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[1], px[2]);
  EXPECT_NEAR(px[0], luma_green, 1.0f / 255);
}

TEST(ConvertSurfaceFormat, CarriesTheCallersDisplayStateToEveryTile) {
  // Many tiles so the pool spreads them over threads. The caller holds a pair and forces the formulas;
  // a worker that got the pair without the switch would fault on the pair's missing transforms, and one
  // that got neither would use the default transform instead of the formulas.
  auto pair = std::make_shared<DisplayTransform>();
  pair->fingerprint = 42;
  DisplayTransformScope scope(pair);
  ForceColorFormulas formulas;
  const auto rgb = fmt(ColorMode::Rgb, SampleType::F32, false);
  Surface s = make_surface(rgb);
  for (int t = 0; t < 64; ++t) raster::write_pixel(s, t * 256, 0, std::vector<float>{1, 0, 0});
  const Surface cmyk = convert_surface_format(s, fmt(ColorMode::Cmyk, SampleType::F32, false));
  ASSERT_EQ(cmyk.tiles.size(), 64u);
  for (int t = 0; t < 64; ++t) {
    float v[4];
    raster::sample_pixel(cmyk, t * 256, 0, v);
    EXPECT_EQ((std::array<float, 4>{v[0], v[1], v[2], v[3]}), (Cmyk{0, 1, 1, 0})) << "tile " << t;
  }
  // The calling thread ran tiles too and still holds its own pair.
  EXPECT_EQ(current_display_transform(), pair);
}

TEST(DisplaySlotConversions, APairWithoutTransformsIsAnInternalFault) {
  DisplayTransformScope scope(std::make_shared<DisplayTransform>());
  EXPECT_THROW(cmyk_to_rgb({0, 0, 0, 0}), base::InternalFault);
  EXPECT_THROW(rgb_to_cmyk({1, 1, 1}), base::InternalFault);
  ForceColorFormulas formulas;  // the switch bypasses the slot entirely
  EXPECT_EQ(cmyk_to_rgb({0, 0, 0, 0}), (Rgb{1, 1, 1}));
}

TEST(PixelsToRgba, WholePixelsOnly) {
  const std::vector<float> samples{1, 0, 0, 1, 0, 1, 0, 0.5f, 9, 9};
  const auto rgba = pixels_to_rgba({ColorMode::Rgb, SampleType::F32, true}, samples, 4);
  ASSERT_EQ(rgba.size(), 2u);
  EXPECT_EQ(rgba[1], (std::array<float, 4>{0, 1, 0, 0.5f}));
}

}  // namespace
}  // namespace qv::color::display_convert_test
