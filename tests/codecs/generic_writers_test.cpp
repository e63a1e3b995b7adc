// The generic path of encode_image: GIF, BMP, TGA, ICO, QOI and Radiance HDR.
#include "codecs/image/generic_writers.hpp"

#include <qoi.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "codecs/png/png.hpp"
#include "test_util.hpp"

namespace qv::codecs::generic_writers_test {
namespace {
using C = ImageColorType;
using S = ImageSampleType;
using test::err_text;

// Builds the value least significant byte first. The top byte is widened to uint32_t before its
// shift, because a byte of 128 or more shifted by 24 would overflow int. Nothing checks the
// length, so at + 3 must lie inside the file.
uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (uint32_t{f[at + 3]} << 24);
}

TEST(GenericWriters, HeadersAndLayouts) {
  auto ga = test::pattern_image(5, 3, C::GrayA, S::U8);
  auto tga = *encode_image(ga, ImageFormat::Tga, {});
  EXPECT_EQ(tga[2], 11);  // run-length encoded grey
  EXPECT_EQ(tga[16], 16);  // grey with alpha, 8 bits each
  EXPECT_EQ(detect_format_from_bytes(tga), ImageFormat::Tga);

  auto rgb = *encode_image(test::pattern_image(6, 4, C::Rgb, S::U8), ImageFormat::Tga, {});
  // Type 10 is run-length encoded true colour, the counterpart of the grey type 11 above.
  EXPECT_EQ(rgb[2], 10);

  auto bmp = *encode_image(test::pattern_image(7, 3, C::Gray, S::U8), ImageFormat::Bmp, {});
  EXPECT_EQ(detect_format_from_bytes(bmp), ImageFormat::Bmp);
  // The info header follows the 14-byte file header, and its own 4-byte size comes first, which
  // puts the width at 18 and the height at 22. A positive height means the rows are stored bottom
  // first.
  EXPECT_EQ(le32(bmp, 18), 7u);
  EXPECT_EQ(le32(bmp, 22), 3u);

  auto hdr = *encode_image(test::make_u8(2, 2, C::Gray, {0, 64, 128, 255}), ImageFormat::Hdr, {});
  EXPECT_EQ(detect_format_from_bytes(hdr), ImageFormat::Hdr);

  // One opaque colour in all six pixels needs no extension block, so the older signature is
  // enough. Transparency needs a graphic control extension, which only GIF89a defines.
  auto gif_opaque = *encode_image(*decoded_image_from_u16(3, 2, C::Rgb, std::vector<uint16_t>(18, 40000)),
                                  ImageFormat::Gif, {});
  EXPECT_EQ(std::string(gif_opaque.begin(), gif_opaque.begin() + 6), "GIF87a");
  auto transparent = test::make_u8(2, 1, C::Rgba, {1, 2, 3, 0, 4, 5, 6, 255});
  auto gif_t = *encode_image(transparent, ImageFormat::Gif, {});
  EXPECT_EQ(std::string(gif_t.begin(), gif_t.begin() + 6), "GIF89a");
}

TEST(GenericWriters, QoiAndIcoRoundTrip) {
  auto rgba = test::pattern_image(9, 7, C::Rgba, S::U8, 4);
  auto q = *encode_image(rgba, ImageFormat::Qoi, {});
  qoi_desc desc{};
  // Asking for 4 channels makes the output 9 * 7 * 4 = 252 bytes, the size of the source pixels.
  // The buffer comes from malloc, so the test has to free it.
  void* px = qoi_decode(q.data(), static_cast<int>(q.size()), &desc, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(desc.channels, 4);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(px), static_cast<uint8_t*>(px) + rgba.pixels.size()),
            rgba.pixels);
  std::free(px);

  auto icon = test::pattern_image(256, 256, C::Rgba, S::U8, 5);
  auto ico = *encode_image(icon, ImageFormat::Ico, {});
  EXPECT_EQ(detect_format_from_bytes(ico), ImageFormat::Ico);
  EXPECT_EQ(ico[6], 0);  // 256 is stored as 0
  // A 6-byte directory and one 16-byte entry make 22 bytes before the image. The entry's data
  // length sits 8 bytes into it, at 14, and must cover the rest of the file.
  EXPECT_EQ(le32(ico, 14), ico.size() - 22);
  auto inner = decode_image(ImageFormat::Png, std::span(ico).subspan(22), {});
  ASSERT_TRUE(inner) << err_text(inner);
  EXPECT_EQ(inner->pixels, icon.pixels);
}

// Images that fit a GIF palette come back with their exact colours; more colours are quantised.
TEST(GenericWriters, GifKeepsExactColoursWhenTheyFit) {
  // A GIF palette has 256 slots and transparency takes one. So 255 colours plus a transparent
  // pixel still fit, while 256 plus one, or 257 opaque, do not.
  struct Case {
    uint32_t colours;
    bool transparent, exact;
  } cases[] = {{2, false, true}, {256, false, true}, {255, true, true}, {256, true, false}, {257, false, false}};
  for (const auto& c : cases) {
    // Colours far from a 5-bit grid, white first; a transparent pixel last when asked for.
    const uint32_t w = c.colours + (c.transparent ? 1 : 0);
    std::vector<uint8_t> px;
    // White at i = 0 also keeps the 257 colours distinct: i = 256 wraps to (0, 255, 3), which the
    // plain formula would give for i = 0 too.
    for (uint32_t i = 0; i < c.colours; ++i)
      px.insert(px.end(), {uint8_t(i == 0 ? 255 : i), uint8_t(i == 0 ? 255 : 255 - i % 256), uint8_t(i == 0 ? 255 : i * 7 + 3), 255});
    if (c.transparent) px.insert(px.end(), {9, 9, 9, 0});
    const auto img = test::make_u8(w, 1, C::Rgba, px);
    auto gif = encode_image(img, ImageFormat::Gif, {});
    ASSERT_TRUE(gif) << err_text(gif);
    auto back = decode_image(ImageFormat::Gif, *gif, {});
    ASSERT_TRUE(back) << err_text(back);
    ASSERT_EQ(back->color_type, C::Rgba);
    size_t same = 0;
    // The transparent pixel stays out of this count; only its alpha is checked below.
    for (uint32_t i = 0; i < c.colours; ++i) same += std::equal(px.begin() + i * 4, px.begin() + i * 4 + 4, back->pixels.begin() + i * 4);
    EXPECT_EQ(same == c.colours, c.exact) << c.colours << (c.transparent ? " + transparent" : "");
    if (c.transparent) {
      EXPECT_EQ(back->pixels[size_t{w} * 4 - 1], 0);
    }
  }
}

// RGBE has no sign, infinity or NaN: negatives and NaN are stored as 0, infinity as the largest value.
TEST(GenericWriters, HdrClampsWhatRgbeCannotHold) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Three RGB pixels. The finite values expected back are powers of two, which survive the 8-bit
  // mantissas and shared exponent exactly. The two 1.0 samples beside infinity go unchecked, since
  // an exponent that large leaves no step small enough for them.
  const std::vector<float> v = {-0.03f, 0.5f, 2.0f, inf, 1.0f, 1.0f, nan, 0.25f, -inf};
  auto img = *decoded_image_from_f32(3, 1, C::Rgb, v);
  auto hdr = encode_image(img, ImageFormat::Hdr, {});
  ASSERT_TRUE(hdr) << err_text(hdr);
  auto back = decode_image(ImageFormat::Hdr, *hdr, {});
  ASSERT_TRUE(back) << err_text(back);
  float got[9];
  std::memcpy(got, back->pixels.data(), sizeof got);
  EXPECT_EQ(got[0], 0.0f);
  EXPECT_EQ(got[1], 0.5f);
  EXPECT_EQ(got[2], 2.0f);
  EXPECT_GT(got[3], 1e38f);  // the largest value, not a zeroed pixel
  EXPECT_EQ(got[6], 0.0f);
  EXPECT_EQ(got[7], 0.25f);
  EXPECT_EQ(got[8], 0.0f);
}

TEST(GenericWriters, WriterFailuresBecomeEncodeFailed) {
  // Calls the generic path directly with a format it has no writer for, and expects the failure as
  // error text naming the format.
  EXPECT_EQ(err_text(encode_generic(test::make_u8(1, 1, C::Rgb, {1, 2, 3}), ImageFormat::Png, S::U8, C::Rgb)),
            "Png: encode failed: no generic writer for this format");
}

}  // namespace
}  // namespace qv::codecs::generic_writers_test
