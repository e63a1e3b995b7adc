// Decoded image construction, limit checks and the texts of errors and notes.
#include "test_util.hpp"

namespace qv::codecs::decoded_image_test {
namespace {
using test::err_text;

// The buffer must have exactly width x height x channels x bytes per sample: 2 x 2 x 3 x 2 = 24
// here, so 23 is refused.
TEST(DecodedImage, BufferSizeMustMatchLayout) {
  EXPECT_TRUE(new_decoded_image(2, 2, ImageColorType::Rgb, ImageSampleType::U16, std::vector<uint8_t>(24)));
  EXPECT_EQ(err_text(new_decoded_image(2, 2, ImageColorType::Rgb, ImageSampleType::U16,
                                       std::vector<uint8_t>(23))),
            "invalid image: buffer has 23 bytes, expected 24 for 2x2 Rgb U16");
  // The pixel count alone still fits in 64 bits, just under 2^64. Multiplying by five channels of
  // four bytes is what overflows, so that step has to be checked as well.
  EXPECT_EQ(err_text(new_decoded_image(4294967295u, 4294967295u, ImageColorType::CmykA, ImageSampleType::F32,
                                       {})),
            "invalid image: image size overflows usize");
  // Zero sizes with an empty buffer are accepted here; readers refuse them through the limit check.
  EXPECT_TRUE(new_decoded_image(0, 16, ImageColorType::Gray, ImageSampleType::U8, {}));
}

// The stored byte order is little-endian: 0x0102 becomes 02 01, and 1.0f, which is 0x3F800000,
// ends in 3F. The typed constructors check the sample count as well, so one sample for two pixels
// fails.
TEST(DecodedImage, TypedConstructorsStoreLittleEndian) {
  const std::vector<uint16_t> s = {0x0102, 0xA0B0};
  auto img = decoded_image_from_u16(2, 1, ImageColorType::Gray, s);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels, (std::vector<uint8_t>{0x02, 0x01, 0xB0, 0xA0}));
  const std::vector<float> f = {1.0f};
  auto fi = decoded_image_from_f32(1, 1, ImageColorType::Gray, f);
  ASSERT_TRUE(fi);
  EXPECT_EQ(fi->pixels, (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_FALSE(decoded_image_from_f16_bits(2, 1, ImageColorType::Gray, std::span(s).first(1)));
}

// The rows fix the order of the checks: zero size, then sides, then pixel count, then bytes.
// 0x300000 is reported as zero-sized although its height is over the limit, and 262144x262144 at
// one byte per pixel breaks both the pixel and the byte limit but names the pixels. Limits are
// inclusive: 262144 x 4096 is exactly 1073741824 pixels and passes.
TEST(DecodedImage, LimitCheckOrderAndTexts) {
  const DecodeLimits lim;
  struct Case {
    uint32_t w, h;
    // Bytes per pixel, not bits: 32768 x 32768 x 16 gives the 17179869184 bytes in the text.
    uint64_t bpp;
    const char* text;  // nullptr: passes
  } cases[] = {
      {262144, 4096, 1, nullptr},
      {262144, 4097, 1, "limit exceeded: 1074003968 pixels exceed max 1073741824"},
      {32768, 32768, 16, "limit exceeded: 17179869184 bytes exceed max_alloc 8589934592"},
      {640, 0, 1, "invalid image: zero-sized image 640x0"},
      {0, 300000, 1, "invalid image: zero-sized image 0x300000"},
      {300000, 10, 1, "limit exceeded: dimensions 300000x10 exceed max 262144x262144"},
      {262144, 262144, 1, "limit exceeded: 68719476736 pixels exceed max 1073741824"},
      // Byte count saturates rather than wrapping.
      {1, 1, UINT64_MAX, "limit exceeded: 18446744073709551615 bytes exceed max_alloc 8589934592"},
  };
  for (const auto& c : cases) {
    auto r = check_decode_limits(lim, c.w, c.h, c.bpp);
    if (c.text == nullptr) {
      EXPECT_TRUE(r) << c.w << "x" << c.h;
    } else {
      // An assertion, because error() may only be read when the result holds an error.
      ASSERT_FALSE(r) << c.w << "x" << c.h;
      EXPECT_EQ(fmt_codec_error(r.error()), c.text);
    }
  }
  // Rgba in F32 is 16 bytes per pixel, so this is the third row again with the pixel size worked
  // out from the layout.
  EXPECT_FALSE(check_decode_limits_for(lim, 32768, 32768, ImageColorType::Rgba, ImageSampleType::F32));
}

// Errors start with the format's short name and a colon. Page and frame notes take an optional
// count and change their wording when it is unknown, so no invented number is shown.
TEST(DecodedImage, ErrorAndNoteTexts) {
  EXPECT_EQ(err_text(CodecError::unrecognized()), "unrecognized image format");
  EXPECT_EQ(err_text(CodecError::unsupported(ImageFormat::Avif, "decoding is not available for this format")),
            "Avif: decoding is not available for this format");
  EXPECT_EQ(err_text(malformed_error(ImageFormat::Pnm, "not a Netpbm file")),
            "Pnm: malformed data: not a Netpbm file");
  EXPECT_EQ(err_text(CodecError::encode_failed(ImageFormat::OpenExr, "x")), "OpenExr: encode failed: x");
  EXPECT_EQ(fmt_import_note(ImportNote::first_page_only(12)), "only the first of 12 pages was imported");
  EXPECT_EQ(fmt_import_note(ImportNote::first_page_only(std::nullopt)),
            "only the first page of the file was imported");
  EXPECT_EQ(fmt_import_note(ImportNote::first_frame_only(3)), "only the first of 3 frames was imported");
  EXPECT_EQ(fmt_import_note(ImportNote::first_frame_only(std::nullopt)),
            "only the first frame of the animation was imported");
  EXPECT_EQ(fmt_import_note(ImportNote::truncated(ImageFormat::Gif)),
            "GIF data ends early (the file is truncated or damaged); part of the image is missing");
}

}  // namespace
}  // namespace qv::codecs::decoded_image_test
