// The fade blend: the direct mix against hand-worked values, the before pixel's stored bytes kept where
// the result is the before pixel, and only the region written.
#include "edit/fade_blend.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::edit {
namespace {

using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;

raster::Surface filled(PixelFormat f, const geom::Rect& r, std::vector<float> px) {
  raster::Surface s = raster::new_surface(f);
  EXPECT_TRUE(raster::fill_region(s, r, px));
  return s;
}

std::vector<float> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  auto v = raster::read_region(s, {x, y, x + 1, y + 1});
  EXPECT_TRUE(v);
  return v ? *v : std::vector<float>{};
}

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
  EXPECT_NEAR(p[0], 0.5f / 0.75f, 1.0f / 255);
  EXPECT_NEAR(p[2], 0.25f / 0.75f, 1.0f / 255);
}

TEST(FadeBlend, OnlyTheRegionChanges) {
  const PixelFormat f{ColorMode::Grayscale, SampleType::U8, false};
  const raster::Surface before = filled(f, {0, 0, 300, 10}, {0.0f});
  raster::Surface after = filled(f, {0, 0, 300, 10}, {1.0f});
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

}  // namespace
}  // namespace qv::edit
