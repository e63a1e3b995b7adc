// A whole-area pixel operation blended through the selection: what it keeps, what it mixes.
#include "edit/adjust/rgba_op.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "doc/document.hpp"

namespace qv::edit::rgba_op_test {
namespace {

using raster::ColorMode;
using raster::SampleType;

// Every pixel white and opaque.
void to_white(std::span<float> rgba, const geom::Rect&) {
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = 1.0f;
}

std::vector<float> samples_at(const raster::Surface& s, int32_t x, int32_t y) {
  std::vector<float> v(raster::samples_per_pixel(s.format));
  raster::sample_pixel(s, x, y, v);
  return v;
}

// Left column selected fully, the next half, the rest not at all (its tiles absent).
raster::Surface column_selection() {
  raster::Surface sel = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  const float one[1] = {1.0f}, half[1] = {128.0f / 255.0f};
  (void)raster::fill_region(sel, {0, 0, 4, 8}, one);
  (void)raster::fill_region(sel, {4, 0, 8, 8}, half);
  return sel;
}

TEST(ApplyRgbaOpMasked, UnselectedPixelsKeepTheirStoredSamplesInEveryMode) {
  // CMYK and Lab values that a trip through display RGB would not give back.
  struct Case {
    ColorMode mode;
    std::vector<float> value;
  };
  const Case cases[] = {
      {ColorMode::Cmyk, {0.9f, 0.05f, 0.4f, 0.62f, 1.0f}},
      {ColorMode::Lab, {0.37f, 0.91f, 0.12f, 1.0f}},
      {ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 1.0f}},
  };
  for (const Case& c : cases) {
    doc::Document d = doc::new_document("D", 16, 8, c.mode, SampleType::U16);
    raster::Surface s = raster::new_surface({c.mode, SampleType::U16, true});
    (void)raster::fill_region(s, {0, 0, 16, 8}, c.value);
    const std::vector<float> stored = samples_at(s, 12, 3);
    const raster::Surface sel = column_selection();
    ASSERT_TRUE(apply_rgba_op_masked(s, &sel, to_white, d));
    EXPECT_EQ(samples_at(s, 12, 3), stored) << static_cast<int>(c.mode);  // weight 0
    EXPECT_EQ(samples_at(s, 15, 7), stored) << static_cast<int>(c.mode);
    EXPECT_NE(samples_at(s, 1, 1), stored) << static_cast<int>(c.mode);  // weight 1
  }
}

TEST(ApplyRgbaOpMasked, HalfCoverageAveragesAlphaToo) {
  doc::Document d = doc::new_document("D", 16, 8, ColorMode::Rgb, SampleType::F32);
  raster::Surface s = raster::new_surface({ColorMode::Rgb, SampleType::F32, true});
  const float clear_red[4] = {1, 0, 0, 0.2f};
  (void)raster::fill_region(s, {0, 0, 16, 8}, clear_red);
  const raster::Surface sel = column_selection();
  ASSERT_TRUE(apply_rgba_op_masked(s, &sel, to_white, d));
  const float k = 128.0f / 255.0f;
  const std::vector<float> half = samples_at(s, 5, 2);
  EXPECT_FLOAT_EQ(half[0], 1.0f);
  EXPECT_FLOAT_EQ(half[1], k);
  EXPECT_FLOAT_EQ(half[3], 0.2f + k * 0.8f);
  EXPECT_EQ(samples_at(s, 0, 0), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(samples_at(s, 9, 0), (std::vector<float>{1, 0, 0, 0.2f}));
}

TEST(ApplyRgbaOpMasked, ChannelsAreWorkedOverTheCanvasEvenWhenEmpty) {
  // A new alpha channel stores nothing: all its pixels are the default black, yet the selected part
  // of the canvas must still turn white.
  doc::Document d = doc::new_document("D", 20, 10, ColorMode::Rgb, SampleType::U8);
  raster::Surface ch = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  const raster::Surface sel = column_selection();
  ASSERT_TRUE(apply_rgba_op_masked(ch, &sel, to_white, d));
  EXPECT_EQ(samples_at(ch, 2, 7), std::vector<float>{1.0f});
  EXPECT_EQ(samples_at(ch, 19, 9), std::vector<float>{0.0f});
  EXPECT_EQ(samples_at(ch, 25, 5), std::vector<float>{0.0f});  // outside the canvas

  // Without a selection the whole canvas is worked; an empty layer (transparent default) is not.
  ASSERT_TRUE(apply_rgba_op_masked(ch, nullptr, to_white, d));
  EXPECT_EQ(samples_at(ch, 19, 9), std::vector<float>{1.0f});
  raster::Surface empty = raster::new_surface({ColorMode::Rgb, SampleType::U8, true});
  bool ran = false;
  ASSERT_TRUE(apply_rgba_op_masked(empty, nullptr, [&](std::span<float>, const geom::Rect&) { ran = true; }, d));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(empty.tiles.empty());
}

TEST(ApplyRgbaOpMasked, TheOperationSeesTheContentRectangle) {
  doc::Document d = doc::new_document("D", 600, 600, ColorMode::Rgb, SampleType::U8);
  raster::Surface s = raster::new_surface({ColorMode::Rgb, SampleType::U8, true});
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  (void)raster::fill_region(s, {300, 10, 310, 270}, grey);
  geom::Rect seen{};
  size_t values = 0;
  ASSERT_TRUE(apply_rgba_op_masked(
      s, nullptr,
      [&](std::span<float> rgba, const geom::Rect& r) {
        seen = r;
        values = rgba.size();
      },
      d));
  EXPECT_EQ(seen, (geom::Rect{300, 10, 310, 270}));
  EXPECT_EQ(values, size_t{10} * 260 * 4);
}

TEST(ApplyRgbaOpMasked, AreasTooLargeForMemoryAreRefusedUntouched) {
  // A mask's area is the whole canvas, stored or not.
  doc::Document d = doc::new_document("D", 300000, 300000, ColorMode::Rgb, SampleType::U8);
  raster::Surface mask = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  bool ran = false;
  const auto r = apply_rgba_op_masked(mask, nullptr, [&](std::span<float>, const geom::Rect&) { ran = true; }, d);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("the adjustment needs about")) << r.error().text();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(mask.tiles.empty());
}

}  // namespace
}  // namespace qv::edit::rgba_op_test
