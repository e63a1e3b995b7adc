// Format detection by name and content, and the stored layout per format.
#include "codecs/format/catalogue.hpp"
#include "test_util.hpp"

namespace qv::codecs::catalogue_test {
namespace {
using F = ImageFormat;
using C = ImageColorType;
using S = ImageSampleType;

// The name is cut at its last dot or path separator and what remains must match a known extension
// in full, ignoring ASCII case. A bare "png" therefore counts as an extension, with either kind of
// separator before it, while "x.pngx" and the "gz" of "a.tar.gz" match nothing. An empty
// remainder, as in "name." or "dir/", gives nullopt.
TEST(Catalogue, DetectByExtension) {
  const std::pair<const char*, std::optional<F>> cases[] = {
      {"photo.JPG", F::Jpeg},        {"x.JFIF", F::Jpeg},     {"a/b.tiff", F::Tiff},  {"anim.apng", F::Png},
      {"pic.icb", F::Tga},           {"png", F::Png},         {"dir/png", F::Png},    {"c:\\dir\\png", F::Png},
      {"name.", std::nullopt},       {"a.tar.gz", std::nullopt}, {"", std::nullopt}, {"dir/", std::nullopt},
      {"x.PFM", F::Pnm},             {"x.avif", F::Avif},     {"x.pngx", std::nullopt},
      {"x.P\xC3\x89NG", std::nullopt},  // non-ASCII bytes are not case-folded
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(detect_format_from_extension(name), want) << name;
}

std::optional<F> sniff(std::vector<uint8_t> d) { return detect_format_from_bytes(d); }

// Builds the smallest plausible TGA start. The format has no leading magic number, so detection
// has to judge whether the header fields make sense together; bytes not set here stay zero, which
// also means no colour map.
std::vector<uint8_t> tga_header(uint8_t type, uint8_t depth, uint8_t desc) {
  // The TGA header is 18 bytes, so 20 leaves two bytes after it.
  std::vector<uint8_t> h(20, 0);
  h[2] = type;
  h[12] = 4;   // width 4
  h[14] = 3;   // height 3
  h[16] = depth;
  h[17] = desc;
  return h;
}

TEST(Catalogue, DetectByContent) {
  using test::bytes;
  EXPECT_EQ(sniff({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), F::Png);
  // Seven of the eight signature bytes are not enough.
  EXPECT_EQ(sniff({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}), std::nullopt);
  EXPECT_EQ(sniff({0xFF, 0xD8, 0xFF}), F::Jpeg);
  // Big-endian byte order mark followed by 43, the BigTIFF version number; classic TIFF uses 42.
  EXPECT_EQ(sniff({0x4D, 0x4D, 0x00, 0x2B}), F::Tiff);
  EXPECT_EQ(sniff(test::lit("II*\0")), F::Tiff);
  EXPECT_EQ(sniff(test::lit("RIFF\0\0\0\0WEBP")), F::WebP);
  // RIFF is a shared container, so the form type at offset 8 has to decide.
  EXPECT_EQ(sniff(test::lit("RIFF\0\0\0\0WAVE")), std::nullopt);
  EXPECT_EQ(sniff(bytes("GIF89a")), F::Gif);
  EXPECT_EQ(sniff(bytes("qoif")), F::Qoi);
  EXPECT_EQ(sniff({0x76, 0x2F, 0x31, 0x01}), F::OpenExr);
  EXPECT_EQ(sniff(bytes("#?RADIANCE")), F::Hdr);
  EXPECT_EQ(sniff(bytes("#?RGBE")), F::Hdr);
  EXPECT_EQ(sniff(bytes("P6\n")), F::Pnm);
  // A vertical tab does not count as the separator after the magic, although isspace would accept
  // it.
  EXPECT_EQ(sniff(bytes("P6\v")), std::nullopt);
  EXPECT_EQ(sniff(bytes("Pf ")), F::Pnm);
  EXPECT_EQ(sniff(bytes("P8 ")), std::nullopt);
  // "BM" and 12 more bytes make 14, the length of the BMP file header.
  EXPECT_EQ(sniff(bytes("BM0123456789ab")), F::Bmp);
  EXPECT_EQ(sniff({0, 0, 1, 0, 1, 0}), F::Ico);

  // ftyp box: major brand mif1, first compatible brand avif; a brand only in the minor version is not.
  EXPECT_EQ(sniff(bytes(std::string_view("\0\0\0\x14" "ftypmif1\0\0\0\0avifmiaf", 24))), F::Avif);
  // Here avif sits at offset 12, the minor version, and the declared box size of 20 ends after the
  // one compatible brand at offset 16. The literal is split after \x14 because the f of ftyp is a
  // hex digit and would otherwise join the escape.
  EXPECT_EQ(sniff(bytes(std::string_view("\0\0\0\x14" "ftypmif1avifmiafmif1", 24))), std::nullopt);

  // Zero image count is not ICO; the TGA rules then see image type 1 without a colour map: none.
  std::vector<uint8_t> ico0 = {0, 0, 1, 0, 0, 0};
  // Padding gives the TGA rules a whole header, so the refusal comes from its fields and not from
  // a short buffer.
  ico0.resize(20, 0);
  EXPECT_EQ(sniff(ico0), std::nullopt);

  EXPECT_EQ(sniff(tga_header(2, 24, 0)), F::Tga);
  // Descriptor bits 6 and 7 are the old interleaving flags; a set one rules the header out.
  EXPECT_EQ(sniff(tga_header(2, 24, 0x40)), std::nullopt);
  // Type 3 is greyscale, which does not go with 24 bits per pixel.
  EXPECT_EQ(sniff(tga_header(3, 24, 0)), std::nullopt);
  auto footer = tga_header(2, 7, 0);  // header invalid, footer decides
  // The explicit length keeps the final NUL, which is part of the 18-byte signature.
  const std::string_view sig("TRUEVISION-XFILE.\0", 18);
  footer.insert(footer.end(), sig.begin(), sig.end());
  EXPECT_EQ(sniff(footer), F::Tga);
  EXPECT_EQ(sniff(test::bytes("hello, world, this is text")), std::nullopt);
}

// Each row gives the source sample and colour type, the format, then the wanted pair. Depth and
// colour are chosen together: U16 Rgba for JPEG loses both depth and alpha and becomes U8 Rgb,
// while F16 Rgb for TIFF widens to F32 because half floats are not stored there.
TEST(Catalogue, TargetLayout) {
  struct Case {
    S s;
    C c;
    F f;
    S ws;
    C wc;
  } cases[] = {
      {S::U16, C::Rgba, F::Jpeg, S::U8, C::Rgb},    {S::U8, C::Gray, F::Gif, S::U8, C::Rgba},
      {S::U8, C::Gray, F::Ico, S::U8, C::Rgba},     {S::U8, C::Gray, F::Bmp, S::U8, C::Rgb},
      {S::U8, C::Gray, F::Qoi, S::U8, C::Rgb},      {S::U8, C::Gray, F::OpenExr, S::F32, C::Gray},
      {S::U8, C::Gray, F::Hdr, S::F32, C::Rgb},     {S::F32, C::Rgb, F::Png, S::U16, C::Rgb},
      {S::U8, C::Cmyk, F::Jpeg, S::U8, C::Cmyk},    {S::U8, C::Cmyk, F::Tiff, S::U8, C::Cmyk},
      {S::U8, C::Cmyk, F::Png, S::U8, C::Rgb},      {S::F16, C::GrayA, F::Pnm, S::F32, C::Gray},
      {S::U8, C::CmykA, F::Png, S::U8, C::Rgba},    {S::F32, C::Rgba, F::Hdr, S::F32, C::Rgb},
      {S::U16, C::GrayA, F::Tga, S::U8, C::GrayA},  {S::F16, C::Rgb, F::Tiff, S::F32, C::Rgb},
      {S::U8, C::Rgba, F::Avif, S::U8, C::Rgba},    {S::U16, C::CmykA, F::Jpeg, S::U8, C::Cmyk},
  };
  for (const auto& c : cases) {
    auto [s, col] = choose_target_layout(c.s, c.c, c.f);
    EXPECT_EQ(s, c.ws) << short_name(c.f) << " " << color_type_name(c.c);
    EXPECT_EQ(col, c.wc) << short_name(c.f) << " " << color_type_name(c.c);
  }
}

TEST(Catalogue, CapabilitiesMatchTheTable) {
  EXPECT_TRUE(format_capabilities(F::Png).exif);
  EXPECT_FALSE(format_capabilities(F::Tiff).exif);
  EXPECT_TRUE(format_capabilities(F::Tiff).text);
  EXPECT_FALSE(format_capabilities(F::Avif).readable);
  EXPECT_FALSE(format_capabilities(F::Jpeg).alpha);
  // The table counts GIF as lossy, yet the export planner reports its loss as palette quantization
  // and not as lossy compression.
  EXPECT_TRUE(format_capabilities(F::Gif).lossy);
  EXPECT_EQ(display_name(F::Hdr), "Radiance HDR");
  // The short name is the prefix of error texts; the display name appears in export notes.
  EXPECT_EQ(short_name(F::OpenExr), "OpenExr");
}

}  // namespace
}  // namespace qv::codecs::catalogue_test
