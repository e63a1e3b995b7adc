// JPEG reading and writing: marker walks, truncation, metadata segments, density, sampling, CMYK.
#include "codecs/jpeg/jpeg.hpp"

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>

#include "codecs/image/orientation.hpp"
#include "codecs/web/web_writers.hpp"
#include "test_util.hpp"

namespace qv::codecs::jpeg_test {
namespace {
using C = ImageColorType;
using S = ImageSampleType;
using test::err_text;

// One marker segment copied out of a file. The marker and length bytes are left out of data, so
// the payload starts at offset + 4 in the file; the tests that patch bytes in place rely on that
// sum.
struct Seg {
  uint8_t marker;
  std::vector<uint8_t> data;
  size_t offset;  // of the 0xFF
};

// Segments before the first SOS.
std::vector<Seg> segments(const std::vector<uint8_t>& f) {
  std::vector<Seg> out;
  // Skips the two SOI bytes, which carry no length field.
  size_t p = 2;
  while (p + 4 <= f.size() && f[p] == 0xFF) {
    const uint8_t m = f[p + 1];
    // The big-endian length counts its own two bytes but not the marker. A length of 16 therefore
    // means 14 payload bytes, and the next marker lies 2 + 16 bytes after this one.
    const size_t len = (f[p + 2] << 8) | f[p + 3];
    out.push_back({m, std::vector<uint8_t>(f.begin() + p + 4, f.begin() + p + 2 + len), p});
    // SOS is stored before the walk ends, so it is the last entry. What follows it is
    // entropy-coded data, which cannot be stepped through by lengths.
    if (m == 0xDA) break;
    p += 2 + len;
  }
  return out;
}

std::vector<uint8_t> segment_bytes(uint8_t marker, const std::vector<uint8_t>& payload) {
  // The length field includes itself: a 9-byte payload is written as 00 0B. The payload may hold
  // at most 65533 bytes, or the length no longer fits its 16 bits.
  std::vector<uint8_t> s = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// Our own file with extra segments placed right after SOI.
std::vector<uint8_t> with_segments(std::vector<uint8_t> f, const std::vector<std::vector<uint8_t>>& segs) {
  size_t at = 2;
  for (const auto& s : segs) {
    f.insert(f.begin() + at, s.begin(), s.end());
    // Moving the insertion point past each segment keeps the file order equal to the list order;
    // the tests on chunk order and on which duplicate wins depend on it.
    at += s.size();
  }
  return f;
}

// The default 16x8 size is relied on elsewhere: the marker walk is expected to report width 16,
// and a limit message names height 8.
std::vector<uint8_t> small_jpeg(C c = C::Gray, uint32_t w = 16, uint32_t h = 8, EncodeOptions o = {}) {
  auto f = encode_image(test::pattern_image(w, h, c, S::U8, 2), ImageFormat::Jpeg, o);
  EXPECT_TRUE(f) << err_text(f);
  return *f;
}

int max_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Buffers of different size start at 999, above the greatest possible byte difference of 255, so
  // a size mismatch fails whatever tolerance the caller allows.
  int m = a.size() == b.size() ? 0 : 999;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

// A gentle ramp that survives lossy coding with small errors. The sizes used here must not wrap a
// byte, since a jump from 255 to 0 would be a hard edge: 40x30 RGB peaks at 40 + 117 + 58 + 40 =
// 255, exactly the top. The channels differ by a constant 20, so halving the chroma resolution
// costs almost nothing either.
DecodedImage smooth(uint32_t w, uint32_t h, C c) {
  std::vector<uint8_t> px(size_t{w} * h * channel_count(c));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < channel_count(c); ++k)
        px[(size_t{y} * w + x) * channel_count(c) + k] = static_cast<uint8_t>(40 + x * 3 + y * 2 + k * 20);
  return test::make_u8(w, h, c, px);
}

TEST(Jpeg, RoundTripsGreyRgbAndCmykWithoutInversion) {
  for (C c : {C::Gray, C::Rgb, C::Cmyk}) {
    auto img = smooth(32, 24, c);
    EncodeOptions o;
    // Top quality and full-resolution chroma leave mostly rounding error, which is what makes a
    // tolerance of 4 workable.
    o.quality = 100;
    o.chroma_subsampling = false;
    auto f = encode_image(img, ImageFormat::Jpeg, o);
    ASSERT_TRUE(f) << err_text(f);
    auto back = decode_image_bytes(*f);
    ASSERT_TRUE(back) << err_text(back);
    EXPECT_EQ(back->color_type, c);
    EXPECT_LE(max_diff(back->pixels, img.pixels), 4) << color_type_name(c);
  }
  // No ink at all stays no ink (a negative would read 255).
  auto white = test::make_u8(8, 8, C::Cmyk, std::vector<uint8_t>(256, 0));
  auto back = decode_image_bytes(*encode_image(white, ImageFormat::Jpeg, {}));
  ASSERT_TRUE(back);
  EXPECT_LE(*std::max_element(back->pixels.begin(), back->pixels.end()), 1);
}

TEST(Jpeg, SegmentOrderSamplingAndJfif) {
  auto img = smooth(16, 16, C::Cmyk);
  // A big-endian TIFF block with one directory entry: tag 0x0112 (orientation), type 3 (short),
  // count 1, value 6. The value's low byte is at index 19.
  img.metadata.exif = std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                                           3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
  img.metadata.xmp = "<x tiff:Orientation=\"6\"/>";
  img.icc_profile = std::vector<uint8_t>(100, 3);
  auto f = *encode_image(img, ImageFormat::Jpeg, {});
  std::vector<uint8_t> markers;
  for (const auto& s : segments(f))
    if (s.marker >= 0xE0 && s.marker <= 0xEF) markers.push_back(s.marker);
  // The order is JFIF, Adobe, EXIF, XMP, ICC. EXIF and XMP share marker 0xE1 and are told apart
  // only by the signature that opens their payload.
  EXPECT_EQ(markers, (std::vector<uint8_t>{0xE0, 0xEE, 0xE1, 0xE1, 0xE2}));
  // From here the unfiltered list is indexed, so entries 0 and 2 are JFIF and EXIF only while no
  // table segment comes before them.
  auto segs = segments(f);
  EXPECT_EQ(std::vector<uint8_t>(segs[0].data.begin(), segs[0].data.begin() + 7),
            (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 2}));
  EXPECT_EQ(segs[2].data[6], 'M');  // EXIF follows its signature
  EXPECT_EQ(exif_orientation(std::vector<uint8_t>(segs[2].data.begin(), segs[2].data.end())), 1);
  auto back = decode_image_bytes(f);
  ASSERT_TRUE(back) << err_text(back);
  // The writer resets the orientation inside the XMP text as well as in the EXIF, so the two
  // cannot disagree about a picture whose pixels are stored upright.
  EXPECT_EQ(back->metadata.xmp, "<x tiff:Orientation=\"1\"/>");
  EXPECT_EQ(back->icc_profile, img.icc_profile);

  // Reads the sampling byte of the first component. A frame header payload holds precision (1
  // byte), height (2), width (2) and component count (1), then the component's id at index 6 and
  // its sampling at 7. The high nibble is the horizontal factor and the low one the vertical. Only
  // a baseline header (0xC0) is looked for; without one the result is 0, which matches none of the
  // expected values.
  auto luma_sampling = [](const std::vector<uint8_t>& file) {
    for (const auto& s : segments(file))
      if (s.marker == 0xC0) return s.data[7];
    return uint8_t{0};
  };
  EncodeOptions o444;
  o444.chroma_subsampling = false;
  // 0x22 gives luma twice the chroma resolution both ways, and is what RGB gets by default. Grey
  // and CMYK stay at 0x11 under the same default options.
  EXPECT_EQ(luma_sampling(small_jpeg(C::Rgb)), 0x22);
  EXPECT_EQ(luma_sampling(small_jpeg(C::Rgb, 16, 8, o444)), 0x11);
  EXPECT_EQ(luma_sampling(small_jpeg(C::Gray)), 0x11);
  EXPECT_EQ(luma_sampling(small_jpeg(C::Cmyk)), 0x11);
}

TEST(Jpeg, Density) {
  // Unit 1 is dots per inch, and 300 is split as 1 * 256 + 44. Fractions round to the nearest
  // whole number, so 72.4 gives 72 and 72.6 gives 73. A density of 0.5, a missing one, or one
  // dropped by keep_metadata all end as unit 0 with a 1:1 ratio.
  struct Case {
    std::optional<std::pair<float, float>> res;
    bool keep;
    std::vector<uint8_t> want;  // unit, x hi, x lo, y hi, y lo
  } cases[] = {
      {{{300, 300}}, true, {1, 1, 44, 1, 44}},     {{{0.5f, 300}}, true, {0, 0, 1, 0, 1}},
      {{{72.4f, 72.6f}}, true, {1, 0, 72, 0, 73}}, {{{300, 300}}, false, {0, 0, 1, 0, 1}},
      {std::nullopt, true, {0, 0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    auto img = smooth(8, 8, C::Gray);
    img.metadata.resolution = c.res;
    EncodeOptions o;
    o.keep_metadata = c.keep;
    auto f = *encode_image(img, ImageFormat::Jpeg, o);
    // The density fields start at payload index 7, after the five bytes of "JFIF" with its zero
    // and the two version bytes.
    auto app0 = segments(f)[0].data;
    EXPECT_EQ(std::vector<uint8_t>(app0.begin() + 7, app0.begin() + 12), c.want);
  }
  // Reading: units 2 are dots per centimetre; units 0 give none.
  auto f = small_jpeg();
  auto segs = segments(f);
  // Adds 4 for the marker and length, then 7 for the signature and version. Overwriting bytes in
  // place leaves every segment length valid.
  const size_t units_at = segs[0].offset + 4 + 7;
  f[units_at] = 2;
  f[units_at + 1] = 0, f[units_at + 2] = 100, f[units_at + 3] = 0, f[units_at + 4] = 100;
  auto img = decode_image_bytes(f);
  ASSERT_TRUE(img);
  // 100 dots per centimetre times 2.54 is 254 per inch.
  EXPECT_EQ(img->metadata.resolution, (std::pair<float, float>{254.0f, 254.0f}));
  f[units_at] = 0;
  EXPECT_FALSE(decode_image_bytes(f)->metadata.resolution);
}

TEST(Jpeg, SegmentSizeLimits) {
  auto img = smooth(8, 8, C::Gray);
  // The 16-bit length leaves 65533 bytes for a payload, and the EXIF signature takes 6 of them:
  // 65527 + 6 just fits, and one byte more gives the 65534 of the message.
  img.metadata.exif = std::vector<uint8_t>(65527, 0);
  EXPECT_TRUE(encode_image(img, ImageFormat::Jpeg, {}));
  img.metadata.exif = std::vector<uint8_t>(65528, 0);
  EXPECT_EQ(err_text(encode_image(img, ImageFormat::Jpeg, {})),
            "Jpeg: encode failed: App segment exceeds maximum allowed data length of 65533: 65534");
  // Each part is cleared before the next is tried, so that an error can come only from the part
  // under test.
  img.metadata.exif.reset();
  // The XMP signature is 29 bytes with its closing zero, so 65504 is the longest packet that fits.
  img.metadata.xmp = std::string(65504, 'x');
  EXPECT_TRUE(encode_image(img, ImageFormat::Jpeg, {}));
  img.metadata.xmp = std::string(65505, 'x');
  EXPECT_EQ(err_text(encode_image(img, ImageFormat::Jpeg, {})),
            "Jpeg: encode failed: App segment exceeds maximum allowed data length of 65533: 65534");
  img.metadata.xmp.reset();

  // An ICC chunk spends 14 bytes on its signature, number and count, leaving 65533 - 14 = 65519
  // for the profile. One byte more has to open a second chunk.
  for (size_t n : {size_t{65519}, size_t{65520}}) {
    std::vector<uint8_t> prof(n);
    // Varying bytes make a chunk that is lost or joined wrongly show up in the comparison below.
    for (size_t i = 0; i < n; ++i) prof[i] = static_cast<uint8_t>(i * 7);
    img.icc_profile = prof;
    auto f = *encode_image(img, ImageFormat::Jpeg, {});
    // Pairs of chunk number and chunk count, which follow the 12-byte signature. Numbers start at
    // 1.
    std::vector<std::pair<int, int>> chunks;
    for (const auto& s : segments(f))
      if (s.marker == 0xE2) chunks.emplace_back(s.data[12], s.data[13]);
    if (n == 65519) {
      EXPECT_EQ(chunks, (std::vector<std::pair<int, int>>{{1, 1}}));
    } else {
      EXPECT_EQ(chunks, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    }
    EXPECT_EQ(decode_image_bytes(f)->icc_profile, prof);
  }
  // One byte more than 254 full chunks can hold: 254 * 65519 + 1 = 16641827. The encoder refuses
  // the profile outright and does not write a shortened one.
  img.icc_profile = std::vector<uint8_t>(254 * 65519 + 1);
  EXPECT_EQ(err_text(encode_image(img, ImageFormat::Jpeg, {})),
            "Jpeg: encode failed: ICC profile exceeds maximum allowed data length: 16641827");
}

TEST(Jpeg, QualityClampAndSizeLimit) {
  auto img = smooth(16, 16, C::Rgb);
  auto enc = [&](uint8_t q) {
    EncodeOptions o;
    o.quality = q;
    return *encode_image(img, ImageFormat::Jpeg, o);
  };
  // Out-of-range qualities are clamped to 1 and 100, shown by identical output bytes. The unequal
  // pair after them proves that quality has an effect at all; without it an encoder that ignored
  // the setting would pass.
  EXPECT_EQ(enc(0), enc(1));
  EXPECT_EQ(enc(255), enc(100));
  EXPECT_NE(enc(50), enc(90));

  // A frame header stores each side in 16 bits, so 65536 cannot be written and is refused with the
  // encoder's own message, not libjpeg's.
  auto wide = *new_decoded_image(65536, 1, C::Gray, S::U8, std::vector<uint8_t>(65536));
  EXPECT_EQ(err_text(encode_jpeg(wide, S::U8, C::Gray, {})),
            "Jpeg: encode failed: JPEG dimensions are limited to 65535");
  auto w500 = *new_decoded_image(65500, 1, C::Gray, S::U8, std::vector<uint8_t>(65500));
  EXPECT_TRUE(encode_jpeg(w500, S::U8, C::Gray, {}));
  // libjpeg stops at 65500 columns; what it refuses comes back as its own message.
  auto w535 = *new_decoded_image(65535, 1, C::Gray, S::U8, std::vector<uint8_t>(65535));
  EXPECT_EQ(err_text(encode_jpeg(w535, S::U8, C::Gray, {})),
            "Jpeg: encode failed: Maximum supported image dimension is 65500 pixels");
  // JPEG has no alpha channel here: the low-level encoder refuses the layout and leaves any
  // flattening to its caller.
  EXPECT_EQ(err_text(encode_jpeg(smooth(2, 2, C::Rgba), S::U8, C::Rgba, {})),
            "Jpeg: encode failed: unsupported layout Rgba");
}

// Rows handed over a strip at a time make the file the whole picture makes, byte for byte: grey and
// RGB, sides that are no whole number of strips or sampling blocks, both samplings, with the profile,
// EXIF, XMP and density, and RGB rows with a fourth byte a pixel (varying, so a byte read by mistake
// shows) as well as packed. The fill is asked for the rows in order, each once; a fill that stops fails
// the encode, and layouts it cannot take are refused before it is asked.
TEST(Jpeg, RowsFromAFillMakeTheFileOfTheWholePicture) {
  struct Case {
    C layout;
    uint32_t w, h;
    bool subsampling, metadata;
  } cases[] = {
      {C::Rgb, 37, 23, true, false}, {C::Rgb, 64, 48, false, true},   {C::Rgb, 1, 1, true, true},
      {C::Gray, 33, 17, true, true}, {C::Gray, 16, 16, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(color_type_name(c.layout)) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    DecodedImage img = test::pattern_image(c.w, c.h, c.layout, S::U8, 5);
    if (c.metadata) {
      img.icc_profile = std::vector<uint8_t>(300, 7);
      img.metadata.exif = std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
      img.metadata.xmp = "<x:xmpmeta/>";
      img.metadata.resolution = std::pair{300.0f, 300.0f};
    }
    EncodeOptions o;
    o.quality = 83;
    o.chroma_subsampling = c.subsampling;
    const auto whole = encode_image(img, ImageFormat::Jpeg, o);
    ASSERT_TRUE(whole) << err_text(whole);
    // The shell keeps size, layout and metadata but no pixels, so every sample in the output must
    // have come through the fill.
    DecodedImage shell = img;
    shell.pixels.clear();
    for (const RgbRows layout : {RgbRows::Packed, RgbRows::WithAlpha}) {
      SCOPED_TRACE(layout == RgbRows::Packed ? "packed" : "with alpha");
      // Only RGB rows gain a fourth byte. Grey rows stay at one byte a pixel even when WithAlpha
      // is asked for.
      const bool padded = layout == RgbRows::WithAlpha && c.layout == C::Rgb;
      const size_t n = channel_count(c.layout), in_pixel = padded ? 4 : n;
      // The first row not yet handed over. Each request must start here, which rules out gaps,
      // repeats and reordering; the check after the encode shows that the last row was reached.
      uint32_t next = 0;
      const auto fill = [&](uint32_t first, uint32_t count, uint8_t* out) {
        EXPECT_EQ(first, next);
        EXPECT_TRUE(count > 0 && first + count <= c.h);
        next = first + count;
        for (size_t p = 0; p < size_t{count} * c.w; ++p) {
          // The source index counts pixels over the whole picture, while the output index restarts
          // with each strip.
          const size_t from = size_t{first} * c.w + p;
          std::copy_n(img.pixels.begin() + from * n, n, out + p * in_pixel);
          if (padded) out[p * 4 + 3] = uint8_t(from * 37);
        }
        return true;
      };
      const auto rows = encode_jpeg_rows(shell, o, fill, layout);
      ASSERT_TRUE(rows) << err_text(rows);
      EXPECT_EQ(next, c.h);
      EXPECT_EQ(*rows, *whole);
    }
  }
  // 40 rows take more than one strip. The first call returns true and the second false, so a count
  // of exactly 2 shows that the encoder stops at the refusal and does not ask again.
  DecodedImage shell = test::pattern_image(40, 40, C::Rgb, S::U8, 1);
  int calls = 0;
  EXPECT_EQ(err_text(encode_jpeg_rows(shell, {}, [&](uint32_t, uint32_t, uint8_t*) { return ++calls < 2; })),
            "Jpeg: encode failed: the picture's rows were not supplied");
  EXPECT_EQ(calls, 2);
  // Fails the test if it is called, which proves that the refusals below are decided from the
  // shell's description alone.
  const auto never = [](uint32_t, uint32_t, uint8_t*) -> bool {
    ADD_FAILURE() << "asked for rows";
    return false;
  };
  // Only the declared layout changes and the pixels stay RGB; that is harmless because the encode
  // is refused before any row is read.
  shell.color_type = C::Rgba;
  EXPECT_EQ(err_text(encode_jpeg_rows(shell, {}, never)),
            "Jpeg: encode failed: rows supplied by the caller must be 8-bit grey or RGB, not Rgba U8");
  shell.color_type = C::Rgb;
  // One column past the limit of 65500.
  shell.width = 65501;
  EXPECT_EQ(err_text(encode_jpeg_rows(shell, {}, never)),
            "Jpeg: encode failed: dimensions exceed 65500x65500");
}

// A streamed decode hands over the whole decode's rows, and with WithAlpha RGB rows four bytes a pixel
// with every alpha byte opaque (grey rows stay one byte): both samplings, progressive, sides that are
// no whole number of strips or sampling blocks.
TEST(Jpeg, StreamedRowsAreTheWholeDecodesRows) {
  struct Case {
    C layout;
    uint32_t w, h;
    bool subsampling, progressive;
  } cases[] = {
      {C::Rgb, 37, 23, true, false},
      {C::Rgb, 64, 48, false, false},
      {C::Rgb, 41, 35, true, true},
      {C::Gray, 33, 17, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(color_type_name(c.layout)) + " " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    std::vector<uint8_t> bytes;
    if (c.progressive) {  // our web writer's progressive scans
      const DecodedImage img = test::pattern_image(c.w, c.h, c.layout, S::U8, 3);
      // The ordinary encoder is used for the baseline cases; this one supplies the progressive
      // file, whose coefficients arrive over several scans.
      auto f =
          encode_web_jpeg(c.w, c.h, img.pixels, 80, true, false, std::nullopt, std::nullopt, std::nullopt);
      ASSERT_TRUE(f) << err_text(f);
      bytes = std::move(*f);
    } else {
      EncodeOptions o;
      o.chroma_subsampling = c.subsampling;
      bytes = small_jpeg(c.layout, c.w, c.h, o);
    }
    const auto whole = decode_jpeg(bytes, {});
    ASSERT_TRUE(whole) << err_text(whole);
    for (const RgbRows layout : {RgbRows::Packed, RgbRows::WithAlpha}) {
      SCOPED_TRACE(layout == RgbRows::Packed ? "packed" : "with alpha");
      const bool padded = layout == RgbRows::WithAlpha && c.layout == C::Rgb;
      // The whole decode is the reference, rewritten to the row format asked for: a padded RGB
      // pixel is its three samples followed by 0xFF.
      std::vector<uint8_t> expected;
      for (size_t p = 0; p < size_t{c.w} * c.h; ++p) {
        const size_t n = channel_count(c.layout);
        expected.insert(expected.end(), whole->pixels.begin() + p * n, whole->pixels.begin() + (p + 1) * n);
        if (padded) expected.push_back(0xFF);
      }
      std::vector<uint8_t> rows;
      JpegRowSink sink;
      sink.rgb = layout;
      // Returning true lets the decode go on to the rows.
      sink.begin = [](const DecodedImage&) { return true; };
      sink.rows = [&](uint32_t first, uint32_t count, const uint8_t* p) {
        // The bytes collected so far must equal the bytes before row first. For 37-pixel padded
        // rows, row 16 has to arrive when 16 * 37 * 4 = 2368 bytes are held, so a skipped or
        // repeated strip fails here.
        EXPECT_EQ(size_t{first} * c.w * (padded ? 4 : channel_count(c.layout)), rows.size());
        rows.insert(rows.end(), p, p + size_t{count} * c.w * (padded ? 4 : channel_count(c.layout)));
        return true;
      };
      const auto streamed = decode_jpeg_rows(bytes, {}, sink);
      // There are two levels to check: the call must succeed, and the value it returns must itself
      // hold an image.
      ASSERT_TRUE(streamed && *streamed);
      EXPECT_EQ((*streamed)->color_type, c.layout);
      EXPECT_TRUE(rows == expected);
    }
  }
}

// The decoder library stops at 65500 columns or rows while a frame may declare 65535: a side in
// between passes the limits and comes back as the library's refusal, as malformed data.
TEST(Jpeg, DecoderRefusesSidesAboveItsMaximum) {
  auto f = small_jpeg(C::Gray, 16, 8);
  const auto segs = segments(f);
  const auto sof = std::find_if(segs.begin(), segs.end(), [](const Seg& s) { return s.marker == 0xC0; });
  ASSERT_NE(sof, segs.end());
  // Skips marker and length (4), then precision (1) and height (2), to reach the width.
  const size_t width_at = sof->offset + 4 + 3;
  f[width_at] = 0xFF;
  f[width_at + 1] = 0xDE;  // 65502
  EXPECT_EQ(err_text(decode_image_bytes(f)),
            "Jpeg: malformed data: Maximum supported image dimension is 65500 pixels");
  // With a narrower limit the same file fails on the limit instead, so the limits are checked
  // before the library gets to refuse the size.
  DecodeLimits narrow;
  narrow.max_width = 1000;
  EXPECT_EQ(err_text(decode_image(ImageFormat::Jpeg, f, narrow)),
            "limit exceeded: dimensions 65502x8 exceed max 1000x262144");
}

TEST(Jpeg, TruncationAndGarbage) {
  auto f = small_jpeg(C::Rgb, 64, 64);
  auto segs = segments(f);
  // The segment walk ends at SOS, so the last entry is the scan header.
  const auto& sos = segs.back();
  ASSERT_EQ(sos.marker, 0xDA);
  // The first entropy-coded byte: past the marker, the length field and the scan header's payload.
  const size_t data_start = sos.offset + 2 + 2 + sos.data.size();

  // With 100 bytes of scan data the decode succeeds, and the loss is reported as a single note
  // rather than an error.
  auto cut = std::vector<uint8_t>(f.begin(), f.begin() + data_start + 100);
  auto img = decode_image_bytes(cut);
  ASSERT_TRUE(img) << err_text(img);
  ASSERT_EQ(img->notes.size(), 1u);
  EXPECT_EQ(fmt_import_note(img->notes[0]),
            "JPEG data ends early (the file is truncated or damaged); part of the image is missing");

  // Cut exactly where the scan data would begin. With nothing to show, this is an error and not a
  // partial picture; a file of SOI alone gives the same message.
  auto no_data = std::vector<uint8_t>(f.begin(), f.begin() + data_start);
  EXPECT_EQ(err_text(decode_image_bytes(no_data)),
            "Jpeg: malformed data: the file ends before any image data");
  EXPECT_EQ(err_text(decode_image(ImageFormat::Jpeg, std::vector<uint8_t>{0xFF, 0xD8}, {})),
            "Jpeg: malformed data: the file ends before any image data");

  // Bytes after the end of the image are ignored and must not raise the truncation note. The
  // untouched file is decoded afterwards as the control.
  auto garbage = f;
  for (int i = 0; i < 50; ++i) garbage.push_back(static_cast<uint8_t>(i));
  auto g = decode_image_bytes(garbage);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->notes.empty());
  auto full = decode_image_bytes(f);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->notes.empty());
}

// Builds one APP2 profile chunk. The number and count are taken as given, so that tests can make
// sets that contradict themselves.
std::vector<uint8_t> icc_seg(uint8_t seq, uint8_t count, std::vector<uint8_t> body) {
  std::vector<uint8_t> p = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, seq, count};
  p.insert(p.end(), body.begin(), body.end());
  return segment_bytes(0xE2, p);
}

TEST(Jpeg, MetadataCollection) {
  const auto base = small_jpeg();
  auto icc = [&](std::vector<std::vector<uint8_t>> segs) {
    return walk_jpeg_markers(with_segments(base, segs)).icc_profile;
  };
  // Chunks are joined by number, not by file order. A number above the count (3 of 2) or a missing
  // chunk (2 of 3 present) discards the whole profile, but a lone chunk is taken as it is, even
  // when it calls itself 5 of 7.
  EXPECT_EQ(icc({icc_seg(2, 2, {3, 4}), icc_seg(1, 2, {1, 2})}), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(icc({icc_seg(1, 2, {1}), icc_seg(3, 2, {3})}), std::nullopt);
  EXPECT_EQ(icc({icc_seg(5, 7, {9, 9})}), (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(icc({icc_seg(1, 3, {1}), icc_seg(2, 3, {2})}), std::nullopt);

  std::vector<uint8_t> xmp(kXmpSignature.begin(), kXmpSignature.end());
  const std::string packet = "<x:xmpmeta/>";
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  // Copied before the zero padding is added, then ended with 0xFF, a byte that never occurs in
  // UTF-8.
  auto bad_utf8 = xmp;
  bad_utf8.push_back(0xFF);
  xmp.insert(xmp.end(), {0, 0, 0});
  std::vector<uint8_t> exif1 = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'},
                       exif2 = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
  // The invalid packet comes first, so the walk has to pass over it and take the next one, with
  // the trailing zeros removed. Of two EXIF segments the first is kept, without its 6-byte
  // signature.
  auto mk = walk_jpeg_markers(with_segments(base, {segment_bytes(0xE1, bad_utf8), segment_bytes(0xE1, xmp),
                                                   segment_bytes(0xE1, exif1), segment_bytes(0xE1, exif2)}));
  EXPECT_EQ(mk.xmp, packet);
  EXPECT_EQ(mk.exif, (std::vector<uint8_t>{'I', 'I'}));
  EXPECT_TRUE(mk.complete);
  EXPECT_EQ(mk.sof_width, 16u);

  // A frame header whose size the limits refuse stops the decode before libjpeg sees it.
  std::vector<uint8_t> huge = {0xFF, 0xD8};
  // 65535 x 65535 is 4294836225 pixels. Each side alone is within the default limits, so it is the
  // pixel count that is refused. The file has no quantisation or Huffman tables, so libjpeg could
  // not decode it and would report something else if it got that far.
  auto sof = segment_bytes(0xC0, {8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0});
  huge.insert(huge.end(), sof.begin(), sof.end());
  auto sos = segment_bytes(0xDA, {1, 1, 0, 0, 63, 0});
  huge.insert(huge.end(), sos.begin(), sos.end());
  huge.insert(huge.end(), 100, 0x55);
  EXPECT_EQ(err_text(decode_image_bytes(huge)), "limit exceeded: 4294836225 pixels exceed max 1073741824");
}

// The IPTC record of a "Photoshop 3.0" APP13 segment is found among its resource blocks, with every
// length checked; our writer puts it back after the leading segments, and the file still decodes.
TEST(Jpeg, IptcRecordIsReadFromApp13AndWrittenBack) {
  const auto base = small_jpeg(C::Rgb);
  // Builds one resource block: "8BIM", id, length-prefixed name, 32-bit size, data. Name and data
  // are each padded to an even length. The size is a separate argument from the data so that a
  // test can declare a false one.
  const auto block = [](uint16_t id, std::vector<uint8_t> name, const std::vector<uint8_t>& data,
                        uint32_t len) {
    std::vector<uint8_t> b = {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id)};
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    // The six bytes before the name are even, so this test pads the length byte and name together:
    // an empty name takes one zero, while the three-letter name (1 + 3) takes none.
    if (b.size() % 2) b.push_back(0);
    for (int shift : {24, 16, 8, 0}) b.push_back(uint8_t(len >> shift));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
    return b;
  };
  const auto app13 = [&](std::vector<std::vector<uint8_t>> blocks) {
    std::vector<uint8_t> p(kPhotoshopSignature.begin(), kPhotoshopSignature.end());
    for (const auto& b : blocks) p.insert(p.end(), b.begin(), b.end());
    return walk_jpeg_markers(with_segments(base, {segment_bytes(0xED, p)})).iptc;
  };
  // One IPTC dataset: the tag byte 0x1C, record 2, dataset 0x74, a 16-bit length of 3 and three
  // letters, 8 bytes in all.
  const std::vector<uint8_t> record = {0x1C, 0x02, 0x74, 0x00, 0x03, 'A', 'd', 'a'};
  EXPECT_EQ(app13({block(0x0404, {}, record, 8)}), record);
  // The first block is 6 + 4 + 4 + 3 bytes plus one of padding, 18 in all. A reader that forgot
  // the padding would look for the next "8BIM" one byte too early.
  EXPECT_EQ(app13({block(0x03ED, {'r', 'e', 's'}, {1, 2, 3}, 3), block(0x0404, {'n'}, record, 8)}), record)
      << "after another resource with a name and odd data";
  EXPECT_EQ(app13({block(0x03ED, {}, {1, 2}, 2)}), std::nullopt);
  EXPECT_EQ(app13({block(0x0404, {}, record, 9000)}), std::nullopt) << "a size past the segment";
  // The largest 32-bit size would wrap if it were added to a position in 32 bits, and so could
  // slip past a bounds check that the 9000 case does not fool.
  EXPECT_EQ(app13({block(0x0404, {}, record, 0xFFFFFFFF)}), std::nullopt);
  EXPECT_EQ(walk_jpeg_markers(base).iptc, std::nullopt);

  // The base file carries no IPTC, as the check above shows, so the record read back can only be
  // the one inserted here.
  auto written = jpeg_with_iptc(base, record);
  ASSERT_TRUE(written) << err_text(written);
  EXPECT_EQ(walk_jpeg_markers(*written).iptc, record);
  const auto order = segments(*written);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0].marker, 0xE0) << "JFIF stays first";
  EXPECT_EQ(order[1].marker, 0xED);
  auto decoded = decode_image_bytes(*written);
  ASSERT_TRUE(decoded) << err_text(decoded);
  EXPECT_EQ(decoded->width, 16u);
  EXPECT_FALSE(jpeg_with_iptc(base, std::vector<uint8_t>(70000, 1))) << "too long for one segment";
}

TEST(Jpeg, OrientationAppliedByTheEntry) {
  auto img = smooth(40, 30, C::Rgb);
  img.metadata.exif = std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                                           3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
  // Write the EXIF as stored by a camera: our writer would reset it, so patch the value back in.
  auto f = *encode_image(img, ImageFormat::Jpeg, {});
  // 4 bytes of marker and length, 6 of EXIF signature and 19 into the TIFF block reach the low
  // byte of the orientation value. No XMP was set, so this is the only 0xE1 segment. The change is
  // in place, and the collected offsets stay valid.
  for (const auto& s : segments(f))
    if (s.marker == 0xE1) f[s.offset + 4 + 6 + 19] = 6;
  // Orientation 6 is a quarter turn, so 40x30 comes out as 30x40. The tag is then reset to 1, or a
  // later reader would turn the picture again.
  auto up = decode_image_bytes(f);
  ASSERT_TRUE(up) << err_text(up);
  EXPECT_EQ(up->width, 30u);
  EXPECT_EQ(up->height, 40u);
  EXPECT_EQ(exif_orientation(*up->metadata.exif), 1);

  // With the turn skipped, size and tag are both left as stored, and the tag still describes what
  // remains to be done.
  DecodeLimits raw;
  raw.skip_orientation = true;
  auto stored = decode_image(ImageFormat::Jpeg, f, raw);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->width, 40u);
  EXPECT_EQ(exif_orientation(*stored->metadata.exif), 6);

  // The stored 40x30 fits these limits but the turned 30x40 does not, so the limits also hold for
  // the size that is handed out.
  DecodeLimits tight;
  tight.max_width = 40;
  tight.max_height = 30;
  EXPECT_EQ(err_text(decode_image(ImageFormat::Jpeg, f, tight)),
            "limit exceeded: dimensions 30x40 exceed max 40x30");
}

// A YCCK file written directly with libjpeg: stored values are inverted ink, as the APP14
// convention has it, so the decoder must give back the ink.
TEST(Jpeg, YcckDecodesToInk) {
  const uint32_t w = 16, h = 16;
  auto ink = smooth(w, h, C::Cmyk);
  std::vector<uint8_t> stored(ink.pixels.size());
  // A stored 255 means no ink, the opposite of the decoded image's convention.
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(255 - ink.pixels[i]);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error manager has to be in place before the compressor is created, because creation can
  // already report errors.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  // Starting from null makes libjpeg allocate the buffer itself. The caller then owns it and must
  // release it with free.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // Needs the input colour space set beforehand, and overwrites the file colour space and quality;
  // both are therefore chosen after it. Left alone, CMYK input would be stored as CMYK, and the
  // YCCK conversion would go untested.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCCK);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < h) {
    // The library advances next_scanline with each row written, which both moves this pointer and
    // ends the loop.
    JSAMPROW row = stored.data() + cinfo.next_scanline * w * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Pointer and size are final only once the compression has finished, and the bytes must be
  // copied before the buffer is freed.
  std::vector<uint8_t> file(buf, buf + size);
  free(buf);
  auto img = decode_image_bytes(file);
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->color_type, C::Cmyk);
  EXPECT_LE(max_diff(img->pixels, ink.pixels), 4);
}

}  // namespace
}  // namespace qv::codecs::jpeg_test
