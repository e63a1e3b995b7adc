// Netpbm, PAM and PFM reading and writing.
#include "codecs/pnm/pnm.hpp"

#include "test_util.hpp"

namespace qv::codecs::pnm_test {
namespace {
using C = ImageColorType;
using S = ImageSampleType;
using test::bytes;
using test::err_text;

// Runs the Pnm codec on small literal files and on generated images, through decode_image and
// encode_image and by direct calls to encode_pnm. The read tables go through dec and compare size,
// layout, pixel bytes or the full error text. The float tests build their rasters and expected
// pixels with floats_le. The writer test checks header and raster bytes first, then sends written
// files back through the decoder and expects the same pixels.
CodecResult<DecodedImage> dec(std::string_view s, const DecodeLimits& lim = {}) {
  return decode_image(ImageFormat::Pnm, bytes(s), lim);
}

std::vector<uint8_t> floats_le(std::initializer_list<float> fs) {
  std::vector<uint8_t> out;
  for (float f : fs) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

TEST(Pnm, DecodesEachSubformat) {
  // Samples are scaled from maxval to the full range with rounding: 50 of 100 is 127.5 and becomes
  // 128. In P1 and P4 a set bit is black, so 1 gives 0, while a PAM BLACKANDWHITE sample of 1
  // gives 255. P4 rows fill whole bytes, so 9 pixels take two. Sixteen-bit files are big-endian
  // and the pixels come out low byte first. Inputs with a NUL in the raster need the explicit
  // length, or the string would end there.
  struct Case {
    std::string in;
    uint32_t w, h;
    C c;
    S s;
    std::vector<uint8_t> px;
  } cases[] = {
      {"P5\n2 1\n255\n\x07\x09", 2, 1, C::Gray, S::U8, {7, 9}},
      {"P2 2 1 100 50 100", 2, 1, C::Gray, S::U8, {128, 255}},
      {"P3 # a comment\n1 1 255 1 2 3", 1, 1, C::Rgb, S::U8, {1, 2, 3}},
      {"P1\n2 1\n01", 2, 1, C::Gray, S::U8, {255, 0}},
      {"P1 3 1 1 0#c\n1", 3, 1, C::Gray, S::U8, {0, 255, 0}},
      {std::string("P4\n9 1\n\x80\x00", 9), 9, 1, C::Gray, S::U8, {0, 255, 255, 255, 255, 255, 255, 255, 255}},
      {std::string("P5 1 1 1000\n\x01\xF4", 14), 1, 1, C::Gray, S::U16, {0x00, 0x80}},  // 500/1000 -> 32768
      {std::string("P6 1 1 65535\n\x12\x34\x56\x78\x9A\xBC", 19), 1, 1, C::Rgb, S::U16,
       {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\x01\x02\x03\x04", 1, 1, C::Cmyk,
       S::U8, {1, 2, 3, 4}},
      {"P7 DEPTH 2 WIDTH 1 HEIGHT 1 MAXVAL 255 WIDTH 1 ENDHDR\n\x05\x06", 1, 1, C::GrayA, S::U8, {5, 6}},
      {"P7 WIDTH 1 HEIGHT 1 DEPTH 1 MAXVAL 1 TUPLTYPE BLACKANDWHITE ENDHDR\n\x01", 1, 1, C::Gray, S::U8, {255}},
  };
  for (const auto& c : cases) {
    auto img = dec(c.in);
    // The checks below dereference img, so a failed decode has to end the test here.
    ASSERT_TRUE(img) << c.in << ": " << err_text(img);
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
    EXPECT_EQ(img->color_type, c.c);
    EXPECT_EQ(img->sample_type, c.s);
    EXPECT_EQ(img->pixels, c.px) << c.in;
  }
}

TEST(Pnm, ReadErrors) {
  // These inputs are built from plain literals and end at their first NUL: the P4 9 2 row carries
  // one raster byte of the four it needs, and the Pf rows carry none. The bad scales are therefore
  // reported before the raster length is looked at. The double space in some PAM messages is an
  // empty tuple type, and repeated TUPLTYPE lines are joined with a space. The 300000 wide file
  // has no raster, so its size is refused first.
  const std::pair<std::string, const char*> cases[] = {
      {"P5\n2 1\n255\n\x07", "Pnm: malformed data: truncated raster"},
      {"P2 1 1 100 101", "Pnm: malformed data: sample exceeds maxval"},
      {"P6\n1 1\n255", "Pnm: malformed data: missing whitespace after header"},
      // 0x0B is not whitespace, so it stays part of the maxval token.
      {"P6\n1 1\n255\v\x01\x02\x03", "Pnm: malformed data: invalid integer in header"},
      {"P6\n1 1\n255#\n\x01\x02\x03", "Pnm: malformed data: missing whitespace after header"},
      {"P1 2 1 02", "Pnm: malformed data: invalid PBM digit"},
      {"P1 2 1 0", "Pnm: malformed data: truncated raster"},
      {"P4 9 2\n\x80\x00\x00", "Pnm: malformed data: truncated raster"},
      {"P", "Pnm: malformed data: not a Netpbm file"},
      {"Q6", "Pnm: malformed data: not a Netpbm file"},
      {"P9 1 1", "Pnm: malformed data: unknown Netpbm subtype"},
      {"P5 1", "Pnm: malformed data: unexpected end of header"},
      {"P5 -1 1 255 ", "Pnm: malformed data: invalid integer in header"},
      {"P5 1x 1 255 ", "Pnm: malformed data: invalid integer in header"},
      {"P5 4294967296 1 255 ", "Pnm: malformed data: invalid integer in header"},
      {"P5 1 1 0 \x01", "Pnm: malformed data: invalid maxval 0"},
      {"P5 1 1 65536 \x01", "Pnm: malformed data: invalid maxval 65536"},
      {"P2 2 1 255 1", "Pnm: malformed data: unexpected end of header"},
      {"P7 WIDTH 1 HEIGHT 1 DEPTH 5 MAXVAL 255 ENDHDR\n12345", "Pnm: PAM tuple type  with depth 5"},
      {"P7 WIDTH 1 HEIGHT 1 DEPTH 4 MAXVAL 255 TUPLTYPE RGB\nTUPLTYPE ALPHA\nENDHDR\n1234",
       "Pnm: PAM tuple type RGB ALPHA with depth 4"},
      {"P7 WIDTH 1 HEIGHT 1 DEPTH 0 MAXVAL 255 ENDHDR\n", "Pnm: PAM tuple type  with depth 0"},
      {"P7 WIDTH 1 HEIGHT 1 DEPTH 1 ENDHDR\n\x01", "Pnm: malformed data: incomplete PAM header"},
      {"P7 WIDTH 1 COLOR 3 ENDHDR\n", "Pnm: malformed data: unknown PAM header field"},
      {"P7 TUPLTYPE \xFF\xFE ENDHDR\n", "Pnm: malformed data: bad TUPLTYPE"},
      {"P7 WIDTH 1", "Pnm: malformed data: unexpected end of header"},
      {"Pf 1 1 0 \x00\x00\x00\x00", "Pnm: malformed data: invalid PFM scale"},
      {"Pf 1 1 nan \x00\x00\x00\x00", "Pnm: malformed data: invalid PFM scale"},
      {"Pf 1 1 1e99 \x00\x00\x00\x00", "Pnm: malformed data: invalid PFM scale"},
      {"Pf 1 1 -1.0x \x00\x00\x00\x00", "Pnm: malformed data: invalid PFM scale"},
      {"Pf 1 2 -1.0 \x00\x00\x00\x00", "Pnm: malformed data: truncated raster"},
      {"P5 0 1 255 ", "invalid image: zero-sized image 0x1"},
      {"P4 300000 1 ", "limit exceeded: dimensions 300000x1 exceed max 262144x262144"},
  };
  // A decode that succeeds yields the text <ok>, which matches no row, so an input accepted by
  // mistake fails with a readable difference.
  for (const auto& [in, want] : cases) EXPECT_EQ(err_text(dec(in)), want) << in;
}

TEST(Pnm, FloatMapsAreStoredBottomUp) {
  auto le = bytes("Pf\n1 2\n-1.0\n");
  auto px = floats_le({1.0f, 2.0f});
  le.insert(le.end(), px.begin(), px.end());
  auto img = decode_image(ImageFormat::Pnm, le, {});
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->sample_type, S::F32);
  // The file's first float, 1.0, belongs to the bottom row, so it comes out second.
  EXPECT_EQ(img->pixels, floats_le({2.0f, 1.0f}));

  // Positive scale: big-endian floats; the magnitude is not applied.
  auto be = bytes("PF 1 1 +4.0\n");
  for (float f : {0.5f, 1.0f, 2.0f}) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    // Reversing the four bytes of a little-endian float gives the big-endian order that a positive
    // scale announces.
    be.insert(be.end(), {b[3], b[2], b[1], b[0]});
  }
  auto rgb = decode_image(ImageFormat::Pnm, be, {});
  ASSERT_TRUE(rgb) << err_text(rgb);
  EXPECT_EQ(rgb->pixels, floats_le({0.5f, 1.0f, 2.0f}));
}

TEST(Pnm, WriterHeadersAndRoundTrip) {
  std::vector<uint16_t> s = {0x0102, 0x0304, 0x0506, 0xFFFF};
  auto rgba = *decoded_image_from_u16(1, 1, C::Rgba, s);
  auto out = encode_pnm(rgba, S::U16, C::Rgba);
  ASSERT_TRUE(out);
  const std::string head = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // The slices below rely on this size: the header, then four samples of two bytes.
  ASSERT_EQ(out->size(), head.size() + 8);
  EXPECT_EQ(std::string(out->begin(), out->begin() + head.size()), head);
  // Samples are written high byte first, so 0x0102 appears as 1, 2.
  EXPECT_EQ(std::vector<uint8_t>(out->begin() + head.size(), out->end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xFF, 0xFF}));
  // A direct call refuses what encode_image converts beforehand: the end of this test writes an
  // Rgba F16 image through encode_image and gets a PFM.
  EXPECT_EQ(err_text(encode_pnm(rgba, S::F32, C::Rgba)), "Pnm: encode failed: PFM cannot store Rgba");
  EXPECT_EQ(err_text(encode_pnm(rgba, S::F16, C::Rgba)), "Pnm: encode failed: unsupported sample F16");

  // Every layout the catalogue lets Netpbm hold comes back unchanged through encode_image.
  const std::pair<C, S> layouts[] = {{C::Gray, S::U8},  {C::Rgb, S::U16},   {C::GrayA, S::U8},
                                     {C::Rgba, S::U8},  {C::Cmyk, S::U16},  {C::CmykA, S::U8},
                                     {C::Gray, S::F32}, {C::Rgb, S::F32}};
  for (const auto& [c, st] : layouts) {
    auto img = test::pattern_image(5, 3, c, st, 7);
    auto file = encode_image(img, ImageFormat::Pnm, {});
    ASSERT_TRUE(file) << err_text(file);
    // No format is passed here, so the written file must also be recognised from its own bytes.
    auto back = decode_image_bytes(*file);
    ASSERT_TRUE(back) << err_text(back);
    EXPECT_EQ(back->color_type, c);
    EXPECT_EQ(back->sample_type, st);
    EXPECT_EQ(back->pixels, img.pixels) << color_type_name(c) << " " << sample_type_name(st);
  }
  // Float with alpha: written as PFM without alpha.
  auto fa = test::pattern_image(2, 2, C::Rgba, S::F16);
  auto ff = encode_image(fa, ImageFormat::Pnm, {});
  ASSERT_TRUE(ff);
  // The 11 characters cover the RGB float signature, the size and the negative scale that marks
  // little-endian floats.
  EXPECT_EQ(std::string(ff->begin(), ff->begin() + 11), "PF\n2 2\n-1.0");
}

}  // namespace
}  // namespace qv::codecs::pnm_test
