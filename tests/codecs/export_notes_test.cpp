// Export warnings: the lists the planner produces for typical images and formats.
#include "codecs/image/export_notes.hpp"

#include <cmath>

#include "test_util.hpp"

namespace qv::codecs::export_notes_test {
namespace {
using C = ImageColorType;
using S = ImageSampleType;

// Keeps the planner's order, so comparing these lists also tests the order in which notes are
// planned.
std::vector<std::string> texts(const DecodedImage& img, ImageFormat f, EncodeOptions o = {}) {
  std::vector<std::string> out;
  for (const auto& n : plan_export_notes(img, f, o)) out.push_back(fmt_export_note(n));
  return out;
}

// An image with something to lose in nearly every respect: 16-bit depth, partial alpha, a profile
// and four kinds of metadata. Formats then differ only in what they report.
DecodedImage rich_rgba16() {
  std::vector<uint16_t> px(4 * 4, 65535);
  // Index 7 is the alpha of the second pixel; the other alphas are 65535.
  px[7] = 1000;  // one partly transparent pixel
  auto img = *decoded_image_from_u16(2, 2, C::Rgba, px);
  img.icc_profile = std::vector<uint8_t>{1, 2};
  // The opening bytes of a big-endian TIFF header, which is how an EXIF block starts.
  img.metadata.exif = std::vector<uint8_t>{'M', 'M', 0, 42};
  img.metadata.xmp = "<x/>";
  img.metadata.resolution = {{72.0f, 72.0f}};
  img.metadata.text = {{"a", "1"}, {"b", "2"}};
  return img;
}

// Notes come in the order depth, alpha, palette or lossy compression, then metadata. JPEG keeps
// the profile, EXIF, XMP and resolution, so of the metadata only text is listed; GIF keeps none of
// them.
TEST(ExportNotes, RichImageToJpegAndGif) {
  const auto img = rich_rgba16();
  EXPECT_EQ(
      texts(img, ImageFormat::Jpeg),
      (std::vector<std::string>{"16-bit will be reduced to 8-bit", "alpha will be discarded",
                                "lossy compression", "text metadata not supported; it will be dropped"}));
  EXPECT_EQ(texts(img, ImageFormat::Gif),
            (std::vector<std::string>{
                "16-bit will be reduced to 8-bit", "alpha will be reduced to on/off transparency",
                "colours will be quantized to a 256-colour palette",
                "ICC profile not supported; it will be dropped", "EXIF not supported; it will be dropped",
                "XMP not supported; it will be dropped", "resolution (DPI) not supported; it will be dropped",
                "text metadata not supported; it will be dropped"}));
  // Metadata the user chose not to write is not a loss, so its notes vanish with these options.
  // TIFF stores U16 Rgba as it is, which leaves the list empty.
  EncodeOptions off;
  off.keep_metadata = false;
  off.embed_icc = false;
  EXPECT_TRUE(texts(img, ImageFormat::Tiff, off).empty());
  // With the defaults only EXIF remains, in step with the capability table, where TIFF has text
  // but no EXIF.
  EXPECT_EQ(texts(img, ImageFormat::Tiff),
            std::vector<std::string>{"EXIF not supported; it will be dropped"});
}

TEST(ExportNotes, HdrClippingScanAndDepth) {
  // Four Rgb pixels of three samples, all within 0..1, so only the depth note is due at first.
  std::vector<float> v(3 * 4, 0.5f);
  auto img = *decoded_image_from_f32(2, 2, C::Rgb, v);
  EXPECT_EQ(texts(img, ImageFormat::Png), std::vector<std::string>{"32-bit float will be reduced to 16-bit"});
  // The odd value goes into the very last sample, so a scan that stops early would miss it. NaN
  // has to count as outside the range, although both comparisons with the bounds are false for it.
  for (float bad : {1.5f, -0.001f, NAN}) {
    v.back() = bad;
    auto hdr = *decoded_image_from_f32(2, 2, C::Rgb, v);
    EXPECT_EQ(texts(hdr, ImageFormat::Png),
              (std::vector<std::string>{"32-bit float will be reduced to 16-bit",
                                        "HDR values outside 0..1 will be clipped"}));
  }
  // Widening is silent; F16 to U16 is not.
  auto u8 = test::pattern_image(2, 2, C::Rgb, S::U8);
  EXPECT_TRUE(texts(u8, ImageFormat::OpenExr).empty());
  auto f16 = test::pattern_image(2, 2, C::Rgb, S::F16);
  // The bit count stays at 16, but a float becomes an integer, so the loss is reported.
  EXPECT_EQ(texts(f16, ImageFormat::Png), std::vector<std::string>{"16-bit float will be reduced to 16-bit"});
  // TIFF takes half floats as F32, which holds each half exactly.
  EXPECT_TRUE(texts(f16, ImageFormat::Tiff).empty());
}

TEST(ExportNotes, ColourAlphaAndBlockingNotes) {
  auto cmyk = test::make_u8(1, 1, C::Cmyk, {1, 2, 3, 4});
  cmyk.icc_profile = std::vector<uint8_t>{9};
  // PNG can keep a profile, but this one describes CMYK and the pixels become RGB, so it is
  // dropped. TIFF below stores CMYK directly and has nothing to report.
  EXPECT_EQ(texts(cmyk, ImageFormat::Png),
            (std::vector<std::string>{"CMYK will be converted to Rgb (not colour-managed)",
                                      "ICC profile not supported; it will be dropped"}));
  EXPECT_TRUE(texts(cmyk, ImageFormat::Tiff).empty());

  auto gray = test::make_u8(1, 1, C::Gray, {1});
  // GIF's target layout has alpha, but a grey source has none to lose, so no alpha note appears.
  EXPECT_EQ(texts(gray, ImageFormat::Gif),
            std::vector<std::string>{"colours will be quantized to a 256-colour palette"});

  // An opaque alpha channel is not reported; an 8-bit 254 is.
  auto opaque = test::make_u8(2, 1, C::Rgba, {1, 2, 3, 255, 4, 5, 6, 255});
  // The samples decide and not the mere presence of an alpha channel; a single 254 among them is
  // enough to bring the note back.
  EXPECT_EQ(texts(opaque, ImageFormat::Jpeg), std::vector<std::string>{"lossy compression"});
  auto almost = test::make_u8(2, 1, C::Rgba, {1, 2, 3, 255, 4, 5, 6, 254});
  // BMP keeps the alpha channel, so even the 254 is no loss.
  EXPECT_EQ(texts(almost, ImageFormat::Bmp), std::vector<std::string>{});
  EXPECT_EQ(texts(almost, ImageFormat::Jpeg),
            (std::vector<std::string>{"alpha will be discarded", "lossy compression"}));

  auto big = test::make_u8(300, 300, C::Rgba, std::vector<uint8_t>(300 * 300 * 4, 255));
  auto ico = plan_export_notes(big, ImageFormat::Ico, {});
  ASSERT_FALSE(ico.empty());
  // The size note comes first in the list, where a caller can find the refusal without searching.
  EXPECT_TRUE(ico.front().blocking());
  EXPECT_EQ(fmt_export_note(ico.front()), "image exceeds the format maximum of 256x256");
  auto avif = plan_export_notes(rich_rgba16(), ImageFormat::Avif, {});
  // Unavailability ends the planning: the rich image would lose plenty, yet nothing else is
  // listed, since no file can be written.
  ASSERT_EQ(avif.size(), 1u);
  EXPECT_TRUE(avif[0].blocking());
  EXPECT_EQ(fmt_export_note(avif[0]), "AVIF cannot be written in this build");
}

// Every note's text, blocking flag included; some notes (such as the grey conversion) are never
// planned for today's catalogue, but flat export still shows whatever the planner hands it.
TEST(ExportNotes, EveryNoteText) {
  using K = ExportNoteKind;
  // Sets only the kind; other fields keep their defaults, so the notes whose text needs a format,
  // depth, colour type or size fill those in below.
  auto n = [](K k) { return ExportNote{.kind = k}; };
  ExportNote unavailable = n(K::Unavailable);
  unavailable.format = ImageFormat::Hdr;
  ExportNote depth = n(K::DepthReduced);
  depth.from = S::F16;
  depth.to = S::U8;
  ExportNote cmyk = n(K::CmykConverted);
  cmyk.target = C::GrayA;
  ExportNote large = n(K::TooLarge);
  large.width = 65535;
  large.height = 16384;
  const std::pair<ExportNote, const char*> cases[] = {
      {unavailable, "Radiance HDR cannot be written in this build"},
      {depth, "16-bit float will be reduced to 8-bit"},
      {n(K::HdrClipped), "HDR values outside 0..1 will be clipped"},
      {n(K::AlphaDiscarded), "alpha will be discarded"},
      {n(K::AlphaBinary), "alpha will be reduced to on/off transparency"},
      {cmyk, "CMYK will be converted to GrayA (not colour-managed)"},
      {n(K::ToGrayscale), "colour will be converted to grayscale"},
      {n(K::Quantized), "colours will be quantized to a 256-colour palette"},
      {n(K::Lossy), "lossy compression"},
      {n(K::IccDropped), "ICC profile not supported; it will be dropped"},
      {n(K::ExifDropped), "EXIF not supported; it will be dropped"},
      {n(K::XmpDropped), "XMP not supported; it will be dropped"},
      {n(K::DpiDropped), "resolution (DPI) not supported; it will be dropped"},
      {n(K::TextDropped), "text metadata not supported; it will be dropped"},
      {large, "image exceeds the format maximum of 65535x16384"},
      {n(K::HdrValuesClamped), "negative and NaN values will be written as 0, infinite ones as the largest HDR value"},
  };
  for (const auto& [note, text] : cases) {
    EXPECT_EQ(fmt_export_note(note), text);
    // Only these two kinds stop an export; the others describe a loss the user can accept.
    EXPECT_EQ(note.blocking(), note.kind == K::Unavailable || note.kind == K::TooLarge) << text;
  }
  EXPECT_EQ(depth_name(S::U16), "16-bit");
  EXPECT_EQ(depth_name(S::F32), "32-bit float");
}

// A profile is reported dropped when the format could keep one but the colour model changes on
// the way (grey written as RGB WebP); HDR keeps no alpha and is lossy; the size note does not stop
// the planner, so the user sees every loss along with the refusal.
TEST(ExportNotes, ModelChangeHdrAndOversize) {
  auto gray = test::make_u8(1, 1, C::Gray, {7});
  gray.icc_profile = std::vector<uint8_t>{1};
  EXPECT_EQ(texts(gray, ImageFormat::WebP),
            std::vector<std::string>{"ICC profile not supported; it will be dropped"});
  EXPECT_TRUE(texts(gray, ImageFormat::Png).empty());
  EncodeOptions no_icc;
  no_icc.embed_icc = false;
  // With embedding turned off the profile was not going to be written, so its loss is not
  // mentioned.
  EXPECT_TRUE(texts(gray, ImageFormat::WebP, no_icc).empty());

  std::vector<float> v = {0.5f, 0.5f, 0.5f, 0.25f};
  auto rgba = *decoded_image_from_f32(1, 1, C::Rgba, v);
  EXPECT_EQ(texts(rgba, ImageFormat::Hdr),
            (std::vector<std::string>{"alpha will be discarded", "lossy compression"}));
  // A negative alpha is discarded anyway; a negative colour is clamped, and said so.
  v[3] = -1.0f;
  // The scan for HDR must leave out alpha, because that channel is not written.
  EXPECT_EQ(texts(*decoded_image_from_f32(1, 1, C::Rgba, v), ImageFormat::Hdr),
            (std::vector<std::string>{"alpha will be discarded", "lossy compression"}));
  // -0.03 in red will be clamped, and the note for it falls between the alpha and the lossy notes.
  v[0] = -0.03f;
  EXPECT_EQ(texts(*decoded_image_from_f32(1, 1, C::Rgba, v), ImageFormat::Hdr),
            (std::vector<std::string>{"alpha will be discarded",
                                      "negative and NaN values will be written as 0, infinite ones as the largest HDR value",
                                      "lossy compression"}));

  // The width is past WebP's 16383 but within the limits of JPEG and GIF, so only the WebP list
  // has the size note. WebP has no lossy note either, because lossless is its default.
  auto wide = test::make_u8(16385, 1, C::Rgba, std::vector<uint8_t>(16385 * 4, 0));
  EXPECT_EQ(texts(wide, ImageFormat::WebP),
            std::vector<std::string>{"image exceeds the format maximum of 16383x16383"});
  EXPECT_EQ(texts(wide, ImageFormat::Jpeg),
            (std::vector<std::string>{"alpha will be discarded", "lossy compression"}));
  // The alpha here is 0 throughout, which on/off transparency could hold, but the note is still
  // given for alpha that is not opaque.
  EXPECT_EQ(texts(wide, ImageFormat::Gif),
            (std::vector<std::string>{"alpha will be reduced to on/off transparency",
                                      "colours will be quantized to a 256-colour palette"}));
}

}  // namespace
}  // namespace qv::codecs::export_notes_test
