/*
 * Checks how a display RGB colour is encoded into the samples of each colour mode, how stored
 * bytes are read back as floats, and how a single colour runs through a lookup transform. The
 * encoder writes into the caller's buffer, eight floats here, and returns how many samples it set,
 * with alpha last when the format has it. The transform tests build a small identity grid by hand,
 * so the expected output follows from the input alone.
 */
#include "edit/pixels/color.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "cms/clut.hpp"
#include "cms/transform.hpp"
#include "color/display_transform.hpp"

namespace qv::edit::pixel_color_test {
namespace {

using raster::ColorMode;

TEST(PixelColor, GreyIsLumaAndWhiteIsOne) {
  std::array<float, 8> out{};
  EXPECT_EQ(encode_color_for_mode(false, ColorMode::Grayscale, 1, 1, 1, 1, out), 1u);
  EXPECT_NEAR(out[0], 1.0f, 1e-6f);
  encode_color_for_mode(false, ColorMode::Duotone, 0, 0, 0, 1, out);
  EXPECT_EQ(out[0], 0.0f);
  // Summed as (0.299 R + 0.587 G) + 0.114 B in single precision.
  encode_color_for_mode(false, ColorMode::Bitmap, 0.2f, 0.4f, 0.8f, 1, out);
  EXPECT_EQ(out[0], (0.299f * 0.2f + 0.587f * 0.4f) + 0.114f * 0.8f);
}

// K is 1 minus the largest component, and what is left is colour ink: red has a largest component
// of 1, so K is 0 with magenta and yellow full, grey 0.5 gives K 0.5 with no colour, and black is
// K alone.
TEST(PixelColor, CmykFormulaWithoutTransforms) {
  // Has to stay in scope for the calls below, which are expected to give the plain formula.
  color::ForceColorFormulas formulas;
  struct Case {
    std::array<float, 3> rgb;
    std::array<float, 4> cmyk;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0, 1}},
      {{1, 0, 0}, {0, 1, 1, 0}},
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0, 0.5f}},
  };
  for (const auto& c : cases) {
    std::array<float, 8> out{};
    EXPECT_EQ(encode_color_for_mode(false, ColorMode::Cmyk, c.rgb[0], c.rgb[1], c.rgb[2], 1, out), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.cmyk[i], 1e-6f) << i;
  }
}

TEST(PixelColor, RgbPassesThroughButCmykTransformClamps) {
  std::array<float, 8> out{};
  EXPECT_EQ(encode_color_for_mode(true, ColorMode::Rgb, 1.5f, -0.25f, 0.5f, 0.75f, out), 4u);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], -0.25f);
  EXPECT_EQ(out[3], 0.75f);

  // Through the default transforms an out-of-range colour encodes like its clamped form.
  std::array<float, 8> a{}, b{};
  EXPECT_EQ(encode_color_for_mode(true, ColorMode::Cmyk, 1.5f, -0.25f, 0.5f, 0.5f, a), 5u);
  encode_color_for_mode(true, ColorMode::Cmyk, 1.0f, 0.0f, 0.5f, 0.5f, b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[4], 0.5f);
}

// Neutral a and b are stored as 128 / 255, not 0.5. A mode value outside the enumeration is
// encoded as RGB with alpha.
TEST(PixelColor, LabWhiteAndUnknownModeAsRgb) {
  std::array<float, 8> out{};
  EXPECT_EQ(encode_color_for_mode(false, ColorMode::Lab, 1, 1, 1, 1, out), 3u);
  EXPECT_NEAR(out[0], 1.0f, 1e-3f);
  EXPECT_NEAR(out[1], 128.0f / 255.0f, 1e-3f);
  EXPECT_NEAR(out[2], 128.0f / 255.0f, 1e-3f);

  EXPECT_EQ(encode_color_for_mode(true, static_cast<ColorMode>(42), 0.1f, 0.2f, 0.3f, 0.4f, out), 4u);
  EXPECT_EQ(out[2], 0.3f);
  EXPECT_EQ(out[3], 0.4f);
}

TEST(PixelColor, SampleToF32ReadsLittleEndian) {
  const uint8_t bytes[8] = {0x00, 0xff, 0xff, 0xff, 0, 0, 0, 0};
  EXPECT_EQ(sample_to_f32(bytes, raster::SampleType::U8, 1), 1.0f);
  // Bytes 00 ff with the low byte first make 0xff00 = 65280; the other order would give 255.
  EXPECT_EQ(sample_to_f32(bytes, raster::SampleType::U16, 0), 65280.0f / 65535.0f);
  uint8_t f[4];
  const float v = -2.5f;
  std::memcpy(f, &v, 4);
  EXPECT_EQ(sample_to_f32(f, raster::SampleType::F32, 0), -2.5f);
}

}  // namespace
}  // namespace qv::edit::pixel_color_test

namespace qv::edit::pixel_color_test {
namespace {

// A lookup transform over an identity 2 x 2 x 2 grid whose output curves give their own sample position.
cms::Transform identity_lookup(bool with_curves) {
  // The first input varies slowest, and each grid corner stores its own coordinates, so
  // interpolation returns the input.
  std::vector<float> samples;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) samples.insert(samples.end(), {float(i), float(j), float(k)});
  cms::Transform t;
  t.fast_path = cms::new_clut({2, 2, 2}, 3, samples);
  t.inputs = 3;
  t.outputs = 3;
  if (with_curves) {
    std::vector<float> position(4096);
    for (size_t i = 0; i < position.size(); ++i) position[i] = float(i);
    t.output_tables = std::vector<std::vector<float>>(3, position);
  }
  return t;
}

// The points cover several orders of the three components, ties included. Inputs outside 0 to 1
// are clamped: (-1, 2, 0.5) gives (0, 1, 0.5).
TEST(TransformOne, IdentityLookupAndFourthRootOutputCurves) {
  const cms::Transform t = identity_lookup(false);
  const std::array<float, 3> points[] = {
      {0.2f, 0.7f, 0.4f}, {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.9f}, {1, 0, 1}, {0.25f, 0.6f, 0.25f}};
  for (const auto& p : points) {
    std::array<float, 3> out{};
    transform_one(t, p, out);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], p[c], 1e-6f);
  }
  std::array<float, 3> clamped{};
  transform_one(t, std::array<float, 3>{-1, 2, 0.5f}, clamped);
  EXPECT_EQ(clamped, (std::array<float, 3>{0, 1, 0.5f}));

  const cms::Transform curves = identity_lookup(true);
  std::array<float, 3> out{};
  transform_one(curves, std::array<float, 3>{0, 1, 1.0f / 16}, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 4095.0f);
  // The output curve is entered at the fourth root of the grid value: 1/16 has the root 0.5, which
  // is position 0.5 * 4095 = 2047.5.
  EXPECT_NEAR(out[2], 2047.5f, 1e-2f);
}

}  // namespace
}  // namespace qv::edit::pixel_color_test
