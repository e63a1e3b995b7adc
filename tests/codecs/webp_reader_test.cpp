// WebP reading through the decoding entry. Fixtures are written with libwebp's own encoders.
#include <webp/encode.h>
#include <webp/mux.h>

#include "test_util.hpp"

namespace qv::codecs::webp_reader_test {
namespace {
using C = ImageColorType;
using test::err_text;

// Encodes with libwebp's one-call lossless API. The stride passed is width times 4 or 3, so the
// pixels must be tightly packed 8-bit samples, and every colour type other than Rgba is read as
// RGB.
std::vector<uint8_t> lossless(const DecodedImage& img) {
  uint8_t* out = nullptr;
  const size_t n = img.color_type == C::Rgba
                       ? WebPEncodeLosslessRGBA(img.pixels.data(), img.width, img.height, img.width * 4, &out)
                       : WebPEncodeLosslessRGB(img.pixels.data(), img.width, img.height, img.width * 3, &out);
  // The buffer belongs to libwebp, so its bytes are copied out before WebPFree releases it.
  std::vector<uint8_t> f(out, out + n);
  WebPFree(out);
  return f;
}

// Rewraps a plain WebP file with a profile, EXIF and XMP chunk, leaving the image data as it was.
std::vector<uint8_t> with_chunks(const std::vector<uint8_t>& file) {
  WebPData in{file.data(), file.size()};
  WebPMux* mux = WebPMuxCreate(&in, 1);
  // EXIF needs the explicit length 4: built from the bare literal, the string would end at the NUL
  // after "MM".
  const std::string icc = "profile", exif("MM\0*", 4), xmp = "<x/>";
  WebPData d1{reinterpret_cast<const uint8_t*>(icc.data()), icc.size()};
  WebPData d2{reinterpret_cast<const uint8_t*>(exif.data()), 4};
  WebPData d3{reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()};
  WebPMuxSetChunk(mux, "ICCP", &d1, 1);
  WebPMuxSetChunk(mux, "EXIF", &d2, 1);
  WebPMuxSetChunk(mux, "XMP ", &d3, 1);
  WebPData out;
  WebPMuxAssemble(mux, &out);
  std::vector<uint8_t> f(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return f;
}

// Builds a lossless animation whose frames each last 100 ms.
std::vector<uint8_t> animation(uint32_t frames, uint32_t w, uint32_t h) {
  WebPAnimEncoderOptions ao;
  WebPAnimEncoderOptionsInit(&ao);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &ao);
  WebPConfig cfg;
  WebPConfigInit(&cfg);
  cfg.lossless = 1;
  for (uint32_t i = 0; i < frames; ++i) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = static_cast<int>(w);
    pic.height = static_cast<int>(h);
    WebPPictureAlloc(&pic);
    // Opaque ARGB with the frame number in red and the pixel index in the low bits. Red changes
    // from frame to frame, so the encoder has no identical neighbours to merge. From i = 7 the
    // product (280) spills into the alpha byte, which is already full, leaving red 24.
    for (uint32_t k = 0; k < w * h; ++k) pic.argb[k] = 0xFF000000u | (i * 40u << 16) | k;
    WebPAnimEncoderAdd(enc, &pic, static_cast<int>(i * 100), &cfg);
    WebPPictureFree(&pic);
  }
  // A null frame ends the stream; its timestamp gives the last frame its duration.
  WebPAnimEncoderAdd(enc, nullptr, static_cast<int>(frames * 100), nullptr);
  WebPData out;
  WebPDataInit(&out);
  WebPAnimEncoderAssemble(enc, &out);
  std::vector<uint8_t> f(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPAnimEncoderDelete(enc);
  return f;
}

TEST(WebPReader, StillImagesWithAndWithoutAlpha) {
  auto rgba = test::pattern_image(9, 5, C::Rgba, ImageSampleType::U8, 2);
  auto a = decode_image_bytes(lossless(rgba));
  ASSERT_TRUE(a) << err_text(a);
  EXPECT_EQ(a->color_type, C::Rgba);
  EXPECT_EQ(a->pixels, rgba.pixels);
  EXPECT_TRUE(a->notes.empty());

  auto rgb = test::pattern_image(9, 5, C::Rgb, ImageSampleType::U8, 3);
  auto b = decode_image_bytes(with_chunks(lossless(rgb)));
  ASSERT_TRUE(b) << err_text(b);
  EXPECT_EQ(b->color_type, C::Rgb);
  EXPECT_EQ(b->pixels, rgb.pixels);
  EXPECT_EQ(b->icc_profile, test::bytes("profile"));
  EXPECT_EQ(b->metadata.exif, test::lit("MM\0*"));
  EXPECT_EQ(b->metadata.xmp, "<x/>");
}

TEST(WebPReader, AnimationGivesFirstFrameAndNote) {
  auto f = animation(12, 4, 3);
  auto img = decode_image_bytes(f);
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->width, 4u);
  ASSERT_EQ(img->notes.size(), 1u);
  EXPECT_EQ(fmt_import_note(img->notes[0]), "only the first of 12 frames was imported");
  // First frame: red 0, green and blue from the pixel index.
  EXPECT_EQ(img->pixels[0], 0);
  // Pixel 5, channel 2 (blue) of a three-channel image, where the index k was 5.
  EXPECT_EQ(img->pixels[3 * 5 + 2], 5);
}

TEST(WebPReader, Errors) {
  auto f = lossless(test::pattern_image(9, 5, C::Rgb, ImageSampleType::U8));
  // Half the file remains, while its RIFF header still states the full size.
  auto cut = std::vector<uint8_t>(f.begin(), f.begin() + f.size() / 2);
  auto r = decode_image(ImageFormat::WebP, cut, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CodecErrorKind::Malformed);
  EXPECT_EQ(err_text(r).rfind("WebP: malformed data: ", 0), 0u);
  DecodeLimits lim;
  // The image has 9 * 5 = 45 pixels, one more than allowed.
  lim.max_pixels = 44;
  EXPECT_EQ(err_text(decode_image(ImageFormat::WebP, f, lim)), "limit exceeded: 45 pixels exceed max 44");
}

}  // namespace
}  // namespace qv::codecs::webp_reader_test
