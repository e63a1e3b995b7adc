// sRGB encoding of linear composites and 8-bit canvas output.
#include "compose/canvas_output.hpp"

#include <gtest/gtest.h>

#include "cms/builtin.hpp"

namespace qv::compose::canvas_output_test {
namespace {

compose::RgbaBuffer buffer_of(std::vector<float> px, int32_t w) {
  compose::RgbaBuffer b(geom::Rect{0, 0, w, 1});
  b.pixels.assign(px.begin(), px.end());
  return b;
}

TEST(CanvasOutput, LinearValuesEncodeWithTheSrgbCurve) {
  const CanvasOutputSettings linear{nullptr, true};
  const auto b = buffer_of({0.5f, -1.0f, 2.0f, 0.25f, 1e9f, 0.0f, 1.0f, 1.5f}, 2);
  const auto enc = encode_linear_buffer(linear, b);
  EXPECT_NEAR(enc.pixels[0], 0.7354f, 1e-4f);
  EXPECT_EQ(enc.pixels[1], 0.0f);
  EXPECT_GT(enc.pixels[2], 1.0f);                           // above 1 stays above 1
  EXPECT_EQ(enc.pixels[3], 0.25f);                          // alpha untouched
  EXPECT_FLOAT_EQ(enc.pixels[4], srgb_encode(65504.0f));    // clamped at the half-float limit
  EXPECT_EQ(encode_linear_buffer({}, b).pixels, b.pixels);  // linear output off: unchanged

  const auto bytes = buffer_to_rgba8(linear, b);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 188);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 255);
  EXPECT_EQ(bytes[3], 64);
  EXPECT_EQ(bytes[7], 255);
  EXPECT_EQ(srgb_encoding_table().size(), 65536u);
  EXPECT_EQ(srgb_encoding_table()[65535], 255);

  // A buffer holding fewer pixels than its rectangle leaves the rest zero.
  compose::RgbaBuffer short_buf = buffer_of({1, 1, 1, 1}, 1);
  short_buf.rect = {0, 0, 3, 1};
  EXPECT_EQ(buffer_to_rgba8(linear, short_buf),
            (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(buffer_to_rgba8({}, buffer_of({0.5f, 0, 1, 1}, 1)), (std::vector<uint8_t>{128, 0, 255, 255}));
}

TEST(CanvasOutput, DisplayTransformRunsInFourMegabyteChunks) {
  const auto srgb = cms::shared_default_profile({cms::IccColorSpace::Kind::Rgb});
  ASSERT_TRUE(srgb);
  auto t = cms::create_transform(*srgb, *srgb, {});
  ASSERT_TRUE(t);
  std::vector<uint8_t> px(size_t{2000000} * 4, 0);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 1] = 100, px[i + 2] = 50, px[i + 3] = 77;
  EXPECT_EQ(transform_rgba8_chunked(**t, px), 2u);
  // sRGB to itself: every pixel, in both chunks, comes back (nearly) unchanged with its alpha.
  for (size_t i : {size_t{0}, px.size() - 4}) {
    EXPECT_NEAR(px[i], 200, 1);
    EXPECT_NEAR(px[i + 2], 50, 1);
    EXPECT_EQ(px[i + 3], 77);
  }
}

}  // namespace
}  // namespace qv::compose::canvas_output_test
