// The generic path of encode_image: GIF, BMP, TGA, ICO, QOI and Radiance HDR.
#include "codecs/image/generic_writers.hpp"

#include <qoi.h>

#include <cstdlib>

#include "codecs/png/png.hpp"
#include "test_util.hpp"

namespace qv::codecs {
namespace {
using C = ImageColorType;
using S = ImageSampleType;
using test::err_text;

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
  EXPECT_EQ(rgb[2], 10);

  auto bmp = *encode_image(test::pattern_image(7, 3, C::Gray, S::U8), ImageFormat::Bmp, {});
  EXPECT_EQ(detect_format_from_bytes(bmp), ImageFormat::Bmp);
  EXPECT_EQ(le32(bmp, 18), 7u);
  EXPECT_EQ(le32(bmp, 22), 3u);

  auto hdr = *encode_image(test::make_u8(2, 2, C::Gray, {0, 64, 128, 255}), ImageFormat::Hdr, {});
  EXPECT_EQ(detect_format_from_bytes(hdr), ImageFormat::Hdr);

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
  EXPECT_EQ(le32(ico, 14), ico.size() - 22);
  auto inner = decode_image(ImageFormat::Png, std::span(ico).subspan(22), {});
  ASSERT_TRUE(inner) << err_text(inner);
  EXPECT_EQ(inner->pixels, icon.pixels);
}

TEST(GenericWriters, WriterFailuresBecomeEncodeFailed) {
  EXPECT_EQ(err_text(encode_generic(test::make_u8(1, 1, C::Rgb, {1, 2, 3}), ImageFormat::Png, S::U8, C::Rgb)),
            "Png: encode failed: no generic writer for this format");
}

}  // namespace
}  // namespace qv::codecs
