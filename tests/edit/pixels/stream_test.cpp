// Duotone inks, palette samples, spot merging and row conversion.
#include "edit/pixels/stream.hpp"

#include <gtest/gtest.h>

namespace qv::edit::pixel_stream_test {
namespace {

// The assignment replaces the pixel storage outright, so px must bring w * h * 4 floats in RGBA
// order.
compose::RgbaBuffer buffer(std::vector<float> px, int32_t w, int32_t h) {
  compose::RgbaBuffer b(geom::Rect{0, 0, w, h});
  b.pixels.assign(px.begin(), px.end());
  return b;
}

TEST(PixelStream, DuotoneInkCurves) {
  std::vector<doc::DuotoneInk> inks(3);
  inks[0].name = "plain";
  inks[1].curve = {{0.5f, 0.8f}};
  inks[2].curve = {{0, 0}, {0.5f, 0.2f}, {1, 1}};
  // Ink is one minus grey: 0.25 gives 0.75, and the out-of-range -1 gives 2, which is clamped to
  // 1.
  const std::vector<float> grey{0.25f, 1.0f, -1.0f};
  const auto ch = duotone_ink_channels(inks, grey);
  ASSERT_EQ(ch.size(), 3u);
  EXPECT_EQ(ch[0].samples, (std::vector<float>{0.75f, 0.0f, 1.0f}));
  // A curve with a single point is constant, whatever the grey.
  EXPECT_EQ(ch[1].samples, (std::vector<float>{0.8f, 0.8f, 0.8f}));
  // Ink 0.75 lies half way between the points (0.5, 0.2) and (1, 1), so the line gives 0.2 + 0.5 *
  // 0.8 = 0.6.
  EXPECT_FLOAT_EQ(ch[2].samples[0], 0.6f);
  EXPECT_EQ(ch[0].name, "plain");
  EXPECT_EQ(ch[0].color.alpha, 1.0f);
}

TEST(PixelStream, PaletteSamplesAgainstTheMatte) {
  const auto px = buffer({1, 0, 0, 0.49f, 1, 0, 0, 0.5f, 1, 0, 0, 0}, 3, 1);
  std::vector<std::array<float, 4>> out;
  palette_sample_colors(true, std::array<float, 3>{0, 0, 1}, px, {0, 0, 3, 1}, out);
  // With transparency on, alpha below 0.5 becomes the clear entry; 0.49 falls just short.
  EXPECT_EQ(out[0], (std::array<float, 4>{0, 0, 0, 0}));
  // Alpha 0.5 is enough to count as opaque: half red over the blue matte gives (0.5, 0, 0.5) with
  // alpha 1.
  EXPECT_EQ(out[1], (std::array<float, 4>{0.5f, 0, 0.5f, 1}));
  out.clear();
  palette_sample_colors(false, std::nullopt, px, {2, 0, 3, 1}, out);
  // With transparency off, a clear pixel can't stay clear, and without a matte it falls on white.
  EXPECT_EQ(out, (std::vector<std::array<float, 4>>{{1, 1, 1, 1}}));
  out.clear();
  palette_sample_colors(true, std::nullopt, px, {1, 0, 2, 1}, out);
  // Without a matte the colour is kept unblended and only alpha is raised to 1.
  EXPECT_EQ(out, (std::vector<std::array<float, 4>>{{1, 0, 0, 1}}));
}

TEST(PixelStream, SpotMergeAndRowSamples) {
  const raster::PixelFormat rgb{raster::ColorMode::Rgb, raster::SampleType::F32, false};
  const auto px = buffer({0.2f, 0.4f, 0.6f, 1, 1, 1, 1, 1, 0, 0, 0, 1}, 3, 1);
  std::vector<float> out;
  merge_spot_samples(px, std::vector<float>{1, 0, 1}, {1, 0, 0}, 1.0f, rgb, out);
  // At 1.0 the spot colour covers what is below where its sample is 1 and leaves the pixel alone
  // where it is 0. The format has no alpha, so three samples come out per pixel.
  EXPECT_EQ(out, (std::vector<float>{1, 0, 0, 1, 1, 1, 1, 0, 0}));
  out.clear();
  merge_spot_samples(px, std::vector<float>{0, 1, 1}, {1, 0, 0}, 0.0f, rgb, out);
  // At 0.0 the spot colour multiplies instead: white turns red, while black stays black.
  EXPECT_EQ(out, (std::vector<float>{0.2f, 0.4f, 0.6f, 1, 0, 0, 0, 0, 0}));

  out.clear();
  // The region skips the first pixel; white and black each give a grey and an alpha sample.
  rgba_rows_to_samples(px, {1, 0, 3, 1}, {raster::ColorMode::Grayscale, raster::SampleType::F32, true}, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(out[0], 1.0f, 1e-6f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.0f);
}

}  // namespace
}  // namespace qv::edit::pixel_stream_test
