// The decoding and encoding entries: checks made before any reader or writer runs.
#include "codecs/image/export_notes.hpp"
#include "test_util.hpp"

namespace qv::codecs::codec_entry_test {
namespace {
using test::err_text;

// With an explicit format the content is not consulted first: "anything" is no AVIF file, yet the
// error is about the missing decoder. Through decode_image_bytes the format must be recognized
// before the same refusal can appear, so detection covers formats that cannot be read.
TEST(CodecEntry, DecodeRefusals) {
  EXPECT_EQ(err_text(decode_image_bytes(test::bytes("just some text, not an image"))),
            "unrecognized image format");
  EXPECT_EQ(err_text(decode_image(ImageFormat::Avif, test::bytes("anything"), DecodeLimits{})),
            "Avif: decoding is not available for this format");
  EXPECT_EQ(err_text(decode_image_bytes(test::lit("\0\0\0\x14" "ftypavif\0\0\0\0mif1miaf"))),
            "Avif: decoding is not available for this format");
}

TEST(CodecEntry, EncodeChecksBeforeAnyWriter) {
  const EncodeOptions opt;
  // A 0x0 image needs zero bytes, so the constructor accepts it and the encoding entry has to
  // refuse it.
  auto empty = *new_decoded_image(0, 0, ImageColorType::Rgb, ImageSampleType::U8, {});
  // The same empty image gives a different error for AVIF than for PNG, which fixes the order:
  // availability is checked before emptiness.
  EXPECT_EQ(err_text(encode_image(empty, ImageFormat::Avif, opt)), "Avif: encoding is not available in this build");
  EXPECT_EQ(err_text(encode_image(empty, ImageFormat::Png, opt)), "invalid image: cannot encode an empty image");
  struct Case {
    uint32_t w, h;
    ImageFormat f;
    const char* text;
  } cases[] = {
      {257, 1, ImageFormat::Ico, "Ico: encode failed: dimensions exceed 256x256"},
      {16384, 1, ImageFormat::WebP, "WebP: encode failed: dimensions exceed 16383x16383"},
      {65501, 1, ImageFormat::Jpeg, "Jpeg: encode failed: dimensions exceed 65500x65500"},
      {1, 70000, ImageFormat::Gif, "Gif: encode failed: dimensions exceed 65535x65535"},
  };
  // The first three rows are one pixel over the side limit, and GIF is tested through its height.
  // The texts must match exactly, so a library's own message showing up here would mean the check
  // ran too late.
  for (const auto& c : cases) {
    // One byte per pixel; the width is widened to size_t before multiplying.
    auto img = *new_decoded_image(c.w, c.h, ImageColorType::Gray, ImageSampleType::U8,
                                  std::vector<uint8_t>(size_t{c.w} * c.h));
    EXPECT_EQ(err_text(encode_image(img, c.f, opt)), c.text);
  }
}

// What the export planner lets through is written: its maximum sides are the libraries' own.
TEST(CodecEntry, LargestSidesThePlannerAllowsAreWritten) {
  for (const auto& [format, side] : {std::pair{ImageFormat::WebP, 16383u}, std::pair{ImageFormat::Jpeg, 65500u}}) {
    const auto img = *new_decoded_image(side, 1, ImageColorType::Rgb, ImageSampleType::U8,
                                        std::vector<uint8_t>(size_t{side} * 3, 128));
    // The planner and the encoder must agree on the limits, so the absence of a size note is
    // tested together with a successful write.
    for (const auto& note : plan_export_notes(img, format, EncodeOptions{}))
      EXPECT_NE(note.kind, ExportNoteKind::TooLarge) << short_name(format);
    auto file = encode_image(img, format, EncodeOptions{});
    ASSERT_TRUE(file) << err_text(file);
    auto back = decode_image(format, *file, DecodeLimits{});
    ASSERT_TRUE(back) << err_text(back);
    // Only the width is compared, since JPEG does not give the samples back exactly.
    EXPECT_EQ(back->width, side);
  }
}

TEST(CodecEntry, DefaultOptionsRecord) {
  const EncodeOptions o;
  // The values are gathered into bytes so one comparison covers them; both arrays must keep the
  // same order. A changed default fails here, such as quality 90 in the last place.
  const uint8_t got[] = {o.chroma_subsampling, o.interlace, o.webp_lossless, o.embed_icc, o.keep_metadata,
                         static_cast<uint8_t>(o.png_compression), static_cast<uint8_t>(o.tiff_compression),
                         o.openexr_compression, o.quality};
  const uint8_t want[] = {1, 0, 1, 1, 1, 2, 2, 3, 90};
  EXPECT_EQ(std::memcmp(got, want, sizeof want), 0);
}

}  // namespace
}  // namespace qv::codecs::codec_entry_test
