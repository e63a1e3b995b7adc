// Lossless WebP writing: exact pixels back through our reader, the simple and extended containers
// with their flags, chunk order and padding, the orientation reset and the refusals.
#include <cstring>

#include "codecs/image/convert.hpp"
#include "codecs/webp/webp_encode.hpp"
#include "test_util.hpp"

namespace qv::codecs::webp_encode_test {
namespace {
using namespace test;
using C = ImageColorType;
using S = ImageSampleType;

struct Chunk {
  std::string fourcc;
  uint32_t size;
};

// The chunk list after "RIFF" size "WEBP", checking that the sizes add up (padding included).
std::vector<Chunk> chunks(const std::vector<uint8_t>& f) {
  std::vector<Chunk> out;
  uint32_t riff;
  std::memcpy(&riff, f.data() + 4, 4);
  EXPECT_EQ(size_t(riff) + 8, f.size());
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 12), "WEBP");
  size_t at = 12;
  while (at + 8 <= f.size()) {
    uint32_t len;
    std::memcpy(&len, f.data() + at + 4, 4);
    out.push_back({std::string(f.begin() + ptrdiff_t(at), f.begin() + ptrdiff_t(at + 4)), len});
    if (len & 1) {
      EXPECT_EQ(f[at + 8 + len], 0);
    }
    at += 8 + len + (len & 1);
  }
  EXPECT_EQ(at, f.size());
  return out;
}

std::vector<std::string> names(const std::vector<Chunk>& cs) {
  std::vector<std::string> out;
  for (auto& c : cs) out.push_back(c.fourcc);
  return out;
}

TEST(WebPEncode, PixelsComeBackExactly) {
  for (C c : {C::Gray, C::GrayA, C::Rgb, C::Rgba}) {
    SCOPED_TRACE(std::string(color_type_name(c)));
    auto img = pattern_image(33, 17, c, S::U8, 4);
    if (c == C::Rgba) img.pixels[3] = 0;  // colour under zero alpha is kept too
    auto file = encode_webp(img, c, S::U8, EncodeOptions{});
    ASSERT_TRUE(file) << err_text(file);
    auto back = decode_image(ImageFormat::WebP, *file, DecodeLimits{});
    ASSERT_TRUE(back) << err_text(back);
    const auto want = convert_image(img, has_alpha(c) ? C::Rgba : C::Rgb, S::U8);
    const auto got = convert_image(*back, has_alpha(c) ? C::Rgba : C::Rgb, S::U8);
    EXPECT_EQ(got.pixels, want.pixels);
    // The alpha-is-used bit of the VP8L header.
    EXPECT_EQ((file->at(24) >> 4) & 1, has_alpha(c) ? 1 : 0);
  }
}

TEST(WebPEncode, ContainerFormFollowsWhatIsWritten) {
  auto rgb = pattern_image(3, 3, C::Rgb, S::U8);
  auto simple = encode_image(rgb, ImageFormat::WebP, EncodeOptions{});
  ASSERT_TRUE(simple);
  EXPECT_EQ(names(chunks(*simple)), (std::vector<std::string>{"VP8L"}));

  rgb.icc_profile = std::vector<uint8_t>{1, 2, 3};  // odd: padded
  auto with_icc = encode_image(rgb, ImageFormat::WebP, EncodeOptions{});
  ASSERT_TRUE(with_icc);
  EXPECT_EQ(names(chunks(*with_icc)), (std::vector<std::string>{"VP8X", "ICCP", "VP8L"}));
  EXPECT_EQ(with_icc->at(20), 0x20);
  EncodeOptions no_icc;
  no_icc.embed_icc = false;
  EXPECT_EQ(names(chunks(*encode_image(rgb, ImageFormat::WebP, no_icc))), (std::vector<std::string>{"VP8L"}));

  auto rgba = pattern_image(3, 3, C::Rgba, S::U8);
  // EXIF with Orientation 6 in its first directory.
  rgba.metadata.exif = lit("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0");
  rgba.metadata.xmp = "<x tiff:Orientation=\"6\"/>";
  rgba.metadata.text = {{"Title", "ignored"}};
  auto full = encode_image(rgba, ImageFormat::WebP, no_icc);
  ASSERT_TRUE(full);
  const auto cs = chunks(*full);
  EXPECT_EQ(names(cs), (std::vector<std::string>{"VP8X", "VP8L", "EXIF", "XMP "}));
  EXPECT_EQ(full->at(20), 0x1c);
  auto back = decode_image(ImageFormat::WebP, *full, DecodeLimits{});
  ASSERT_TRUE(back) << err_text(back);
  ASSERT_TRUE(back->metadata.exif);
  EXPECT_EQ(back->metadata.exif->at(18), 1);
  EXPECT_NE(back->metadata.xmp->find("tiff:Orientation=\"1\""), std::string::npos);

  // Grey loses its profile on the way to RGB, so the file stays simple.
  auto gray = pattern_image(3, 3, C::Gray, S::U8);
  gray.icc_profile = std::vector<uint8_t>{1, 2};
  EXPECT_EQ(names(chunks(*encode_image(gray, ImageFormat::WebP, EncodeOptions{}))), (std::vector<std::string>{"VP8L"}));
}

TEST(WebPEncode, Refusals) {
  EncodeOptions lossy;
  lossy.webp_lossless = false;
  EXPECT_EQ(err_text(encode_webp(DecodedImage{}, C::Rgb, S::U8, lossy)),
            "WebP: lossy WebP encoding needs libwebp (C); only lossless is available");
  EXPECT_EQ(err_text(encode_webp(pattern_image(16385, 1, C::Rgb, S::U8), C::Rgb, S::U8, EncodeOptions{})),
            "WebP: encode failed: Invalid dimensions");
  EXPECT_EQ(err_text(encode_webp(pattern_image(2, 2, C::Cmyk, S::U8), C::Cmyk, S::U8, EncodeOptions{})),
            "WebP: encode failed: unsupported layout Cmyk");
}

}  // namespace
}  // namespace qv::codecs::webp_encode_test
