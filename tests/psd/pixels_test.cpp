// Merged image to RGBA and the sample conversions.
#include "psd/pixels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "psd_fixture.hpp"

namespace qv::psd::pixels_test {
namespace {

using test::bytes_of;

// A 2 x 1 file of the given mode whose merged planes are `planes` (raw, 8-bit unless said).
PsdFile flat(uint16_t mode, std::vector<uint8_t> planes, uint16_t channels, uint16_t depth = 8,
             uint32_t width = 2) {
  PsdFile f;
  f.header.color_mode = PsdColorMode::from_code(mode);
  f.header.channels = channels;
  f.header.width = width;
  f.header.height = 1;
  f.header.depth = depth;
  f.merged = {Compression::of(CompressionKind::Raw), PsdBytes(std::move(planes))};
  return f;
}

TEST(PsdPixels, ColourModesToRgba) {
  // RGB with a fourth channel: alpha without layers or with a negative count, opaque with a positive one.
  PsdFile rgba = flat(3, {10, 20, 30, 40, 50, 60, 70, 80}, 4);
  EXPECT_EQ(merged_to_rgba8(rgba)->pixels, (std::vector<uint8_t>{10, 30, 50, 70, 20, 40, 60, 80}));
  rgba.layer_info = LayerInfo{};
  EXPECT_EQ(merged_to_rgba8(rgba)->pixels, (std::vector<uint8_t>{10, 30, 50, 255, 20, 40, 60, 255}));
  rgba.layer_info->merged_alpha = true;
  EXPECT_EQ(merged_to_rgba8(rgba)->pixels[3], 70);
  // CMYK as stored (inverted): all 255 is white, K 0 is black.
  PsdFile cmyk = flat(4, {255, 200, 255, 200, 255, 200, 255, 0}, 4);
  EXPECT_EQ(merged_to_rgba8(cmyk)->pixels, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
  // Indexed with a short palette: green and blue missing.
  PsdFile indexed = flat(2, {1, 5}, 1);
  std::vector<uint8_t> palette(300, 0);
  palette[1] = 11;
  palette[5] = 15;
  indexed.color_mode_data = PsdBytes(palette);
  EXPECT_EQ(merged_to_rgba8(indexed)->pixels, (std::vector<uint8_t>{11, 0, 0, 255, 15, 0, 0, 255}));
  // Bitmap: a set bit is black; a row of 10 pixels takes 2 bytes.
  PsdFile bitmap = flat(0, {0x80, 0x00}, 1, 1, 10);
  auto bits = merged_to_rgba8(bitmap);
  ASSERT_TRUE(bits.has_value());
  EXPECT_EQ(bits->pixels[0], 0);
  EXPECT_EQ(bits->pixels[4], 255);
  EXPECT_EQ(merged_to_rgba8(flat(9, {1, 2, 3, 4, 5, 6}, 3)).error().text(),
            "unsupported: rgba8 for color mode Lab");
  EXPECT_EQ(merged_to_rgba8(flat(5, {1, 2}, 1)).error().text(),
            "unsupported: rgba8 for color mode Unknown(5)");
  EXPECT_EQ(merged_to_rgba8(flat(3, {1, 2}, 1)).error().text(),
            "invalid data: fewer channels than the color mode requires");
}

TEST(PsdPixels, SamplesToEightBits) {
  EXPECT_EQ(*plane_to_u8(bytes_of({0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x7}).span(), 16, 3, 1),
            (std::vector<uint8_t>{128, 255, 0}));
  std::vector<uint8_t> floats;
  for (float f : {1.5f, -0.2f, std::nanf(""), 0.5f}) {
    const uint32_t b = std::bit_cast<uint32_t>(f);
    for (int s = 24; s >= 0; s -= 8) floats.push_back(uint8_t(b >> s));
  }
  EXPECT_EQ(*plane_to_u8(floats, 32, 4, 1), (std::vector<uint8_t>{255, 0, 0, 128}));
  EXPECT_EQ(plane_to_u8({}, 4, 1, 1).error().text(), "unsupported: depth 4");
}

TEST(PsdPixels, HugeMergedImagesAreRefusedBeforeDecoding) {
  // A 1-bit 131072 x 131072 image packs into 2 GiB but would need 64 GiB of RGBA.
  PsdFile huge = flat(0, {}, 1, 1);
  huge.header.width = huge.header.height = 131072;
  EXPECT_EQ(merged_to_rgba8(huge).error().text(), "limit exceeded: merged image exceeds 1073741824 pixels");
  // At the limit the decoder runs (and finds no data).
  huge.header.width = huge.header.height = 32768;
  EXPECT_EQ(merged_to_rgba8(huge).error().kind, PsdErrorKind::UnexpectedEof);
}

TEST(PsdPixels, RleMergedImageInterleavesItsPlanes) {
  // A file from our writer: its RLE merged planes come out interleaved, pixel by pixel.
  PsdFile f = test::layered_file(false);
  auto all = merged_to_rgba8(f);
  ASSERT_TRUE(all.has_value());
  const auto raw = test::plane_bytes(3 * 19 * 11, 5);
  for (uint64_t i = 0; i < 19 * 11; ++i) {
    EXPECT_EQ(all->pixels[4 * i], raw[i]);
    EXPECT_EQ(all->pixels[4 * i + 2], raw[2 * 19 * 11 + i]);
  }
}

}  // namespace
}  // namespace qv::psd::pixels_test
