// PNG reading and writing: expansion of stored layouts, metadata in both directions, animation
// counts, interlacing, palette files and the multi-threaded compressor.
#include "codecs/png/png.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "codecs/image/convert.hpp"
#include "codecs/image/orientation.hpp"
#include "png_fixture.hpp"
#include "test_util.hpp"

namespace qv::codecs::png_test {
namespace {
using C = ImageColorType;
using S = ImageSampleType;
using test::err_text;
using test::PngBuilder;

// The tests approach the PNG codec from both sides: files made with PngBuilder go through dec, and
// encoded images are taken apart with png_chunks or decoded again. Round trips show that the two
// directions agree, while the hand-made files and chunk checks pin down what a round trip cannot,
// such as byte order in the file. The last group covers the parallel compressor, where rows are
// divided into bands that are compressed separately and joined into one zlib stream. Its results
// are compared with filtering done row by row and with libdeflate's checksum.
CodecResult<DecodedImage> dec(const std::vector<uint8_t>& f) { return decode_image(ImageFormat::Png, f, {}); }

TEST(Png, RoundTripsEveryLayoutAndSetting) {
  const std::pair<C, S> layouts[] = {{C::Gray, S::U8},   {C::GrayA, S::U8},  {C::Rgb, S::U8},  {C::Rgba, S::U8},
                                     {C::Gray, S::U16},  {C::GrayA, S::U16}, {C::Rgb, S::U16}, {C::Rgba, S::U16}};
  for (const auto& [c, s] : layouts) {
    for (bool interlace : {false, true}) {
      for (auto comp : {PngCompression::None, PngCompression::Fast, PngCompression::Default, PngCompression::Best}) {
        // Neither 13 nor 11 is a multiple of 8, so the interlaced files contain passes with
        // incomplete edges.
        auto img = test::pattern_image(13, 11, c, s, 3);
        EncodeOptions o;
        o.interlace = interlace;
        o.png_compression = comp;
        auto file = encode_image(img, ImageFormat::Png, o);
        ASSERT_TRUE(file) << err_text(file);
        auto back = dec(*file);
        ASSERT_TRUE(back) << err_text(back);
        EXPECT_EQ(back->color_type, c);
        EXPECT_EQ(back->sample_type, s);
        EXPECT_EQ(back->pixels, img.pixels) << color_type_name(c) << sample_type_name(s) << " i=" << interlace
                                            << " c=" << int(comp);
        EXPECT_TRUE(back->notes.empty());
      }
    }
  }
}

TEST(Png, SixteenBitSamplesAreBigEndianInTheFile) {
  auto img = *decoded_image_from_u16(1, 1, C::Gray, std::vector<uint16_t>{0x1234});
  EncodeOptions o;
  o.png_compression = PngCompression::None;
  auto file = *encode_image(img, ImageFormat::Png, o);
  for (const auto& ch : test::png_chunks(file)) {
    if (ch.type != "IDAT") continue;
    auto raw = test::zlib_inflate(ch.data, 16);
    // The scanline is one filter byte followed by the sample, high byte first.
    EXPECT_EQ(raw, (std::vector<uint8_t>{0, 0x12, 0x34}));
  }
}

TEST(Png, ExpandsPaletteLowBitGreyAndColourKeys) {
  // Palette of three entries, indices 0 1 2 at 8 bits.
  const std::vector<uint8_t> plte = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  auto pal = PngBuilder().ihdr(3, 1, 8, 3).chunk("PLTE", plte).idat({0, 0, 1, 2}).end();
  auto a = dec(pal);
  ASSERT_TRUE(a) << err_text(a);
  EXPECT_EQ(a->color_type, C::Rgb);
  EXPECT_EQ(a->pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));

  // tRNS may be shorter than the palette. It lists alpha for entries 0 and 1, and entry 2 becomes
  // opaque.
  auto pal_t = PngBuilder().ihdr(3, 1, 8, 3).chunk("PLTE", plte).chunk("tRNS", {0, 128}).idat({0, 0, 1, 2}).end();
  auto b = dec(pal_t);
  ASSERT_TRUE(b) << err_text(b);
  EXPECT_EQ(b->color_type, C::Rgba);
  EXPECT_EQ(b->pixels, (std::vector<uint8_t>{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}));

  // 2-bit grey 0 1 2 3 packed in one byte.
  auto g2 = PngBuilder().ihdr(4, 1, 2, 0).idat({0, 0b00011011}).end();
  auto c = dec(g2);
  ASSERT_TRUE(c) << err_text(c);
  EXPECT_EQ(c->color_type, C::Gray);
  // Two-bit samples are stretched to the full range by a factor of 85, so 3 becomes 255 and not
  // 192.
  EXPECT_EQ(c->pixels, (std::vector<uint8_t>{0, 85, 170, 255}));

  // 1-bit grey with a colour key on value 1: key compares against the stored sample.
  auto g1 = PngBuilder().ihdr(3, 1, 1, 0).chunk("tRNS", {0, 1}).idat({0, 0b10100000}).end();
  auto d = dec(g1);
  ASSERT_TRUE(d) << err_text(d);
  EXPECT_EQ(d->color_type, C::GrayA);
  // The top three bits are 1, 0, 1. A stored 1 becomes white and matches the key, so its alpha is
  // 0; the 0 stays black and opaque.
  EXPECT_EQ(d->pixels, (std::vector<uint8_t>{255, 0, 0, 255, 255, 0}));

  // 16-bit grey with a key.
  auto g16 = PngBuilder().ihdr(2, 1, 16, 0).chunk("tRNS", {0x12, 0x34}).idat({0, 0x12, 0x34, 0xAB, 0xCD}).end();
  auto e = dec(g16);
  ASSERT_TRUE(e) << err_text(e);
  EXPECT_EQ(e->color_type, C::GrayA);
  EXPECT_EQ(e->sample_type, S::U16);
  // The first sample equals the key and becomes transparent. In memory the samples are in machine
  // order, here low byte first, so 0x1234 appears as 34 12.
  EXPECT_EQ(e->pixels, (std::vector<uint8_t>{0x34, 0x12, 0, 0, 0xCD, 0xAB, 0xFF, 0xFF}));

  // RGB with a key.
  auto rgb = PngBuilder().ihdr(2, 1, 8, 2).chunk("tRNS", {0, 1, 0, 2, 0, 3}).idat({0, 1, 2, 3, 4, 5, 6}).end();
  auto f = dec(rgb);
  ASSERT_TRUE(f) << err_text(f);
  EXPECT_EQ(f->color_type, C::Rgba);
  // Key values take 16 bits per channel even in an 8-bit file, so the six bytes name the single
  // colour 1, 2, 3.
  EXPECT_EQ(f->pixels, (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 255}));
}

std::vector<uint8_t> acTL(uint32_t frames) {
  std::vector<uint8_t> d;
  test::put32(d, frames);
  // The second number is how often the animation plays, and 0 means without end. It does not
  // affect the frame count.
  test::put32(d, 0);
  return d;
}

TEST(Png, AnimationFrameCount) {
  const std::vector<uint8_t> fctl(26, 0);
  // An fcTL ahead of the image data makes the default image the first frame, so 3 frames stay 3.
  // Without it the default image comes on top of the animation and the note says 4. An animation
  // of a single frame that is the default image has nothing left out, and a count of 0 gives no
  // note either.
  struct Case {
    std::optional<uint32_t> actl;
    bool fctl_on_default;
    std::optional<uint32_t> note;
  } cases[] = {{3, true, 3}, {3, false, 4}, {1, true, std::nullopt}, {std::nullopt, false, std::nullopt}, {0, false, std::nullopt}};
  for (const auto& c : cases) {
    PngBuilder b;
    b.ihdr(1, 1, 8, 0);
    if (c.actl) b.chunk("acTL", acTL(*c.actl));
    if (c.fctl_on_default) b.chunk("fcTL", fctl);
    auto img = dec(b.idat({0, 7}).end());
    ASSERT_TRUE(img) << err_text(img);
    if (c.note) {
      ASSERT_EQ(img->notes.size(), 1u);
      EXPECT_EQ(fmt_import_note(img->notes[0]), "only the first of " + std::to_string(*c.note) + " frames was imported");
    } else {
      EXPECT_TRUE(img->notes.empty());
    }
  }
  // A count beyond 32 bits (acTL of 2^32-1 and a default image that is not a frame) has no number.
  auto huge = dec(PngBuilder().ihdr(1, 1, 8, 0).chunk("acTL", acTL(0xFFFFFFFF)).idat({0, 7}).end());
  ASSERT_TRUE(huge);
  ASSERT_EQ(huge->notes.size(), 1u);
  EXPECT_EQ(fmt_import_note(huge->notes[0]), "only the first frame of the animation was imported");
}

TEST(Png, ReadsTextInChunkOrderGroupsAndAfterImageData) {
  // After the keyword's terminating zero comes the compression method, where 0 means zlib.
  std::vector<uint8_t> ztxt = {'z', 'k', 0, 0};
  const std::string body = "compressed value";
  auto z = test::zlib_compress(std::vector<uint8_t>(body.begin(), body.end()));
  ztxt.insert(ztxt.end(), z.begin(), z.end());
  // The five zeros end the keyword, give the compression flag and method, and close an empty
  // language tag and an empty translated keyword. They are appended singly because a literal
  // converted to a string would stop at its first zero.
  const std::string xmp1 = std::string("XML:com.adobe.xmp") + '\0' + '\0' + '\0' + '\0' + '\0' + "<first/>";
  const std::string xmp2 = std::string("XML:com.adobe.xmp") + '\0' + '\0' + '\0' + '\0' + '\0' + "<second/>";
  const std::string it = std::string("ik") + '\0' + '\0' + '\0' + '\0' + '\0' + "\xE2\x82\xAC";
  auto f = PngBuilder()
               .ihdr(1, 1, 8, 0)
               .text("iTXt", it)
               .text("iTXt", xmp1)
               .chunk("zTXt", ztxt)
               .text("tEXt", std::string("tk") + '\0' + "caf\xE9")
               .chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})
               .idat({0, 7})
               .text("tEXt", std::string("late") + '\0' + "after")
               .text("iTXt", xmp2)
               .end();
  auto img = dec(f);
  ASSERT_TRUE(img) << err_text(img);
  using KV = std::pair<std::string, std::string>;
  // Entries come grouped by chunk kind, tEXt, zTXt, then iTXt, and in file order within a group.
  // That puts ik last although it is first in the file. The Latin-1 byte E9 is turned into UTF-8,
  // and text after the image data is read as well.
  EXPECT_EQ(img->metadata.text, (std::vector<KV>{{"tk", "caf\xC3\xA9"}, {"late", "after"}, {"zk", "compressed value"},
                                                 {"ik", "\xE2\x82\xAC"}}));
  // The later of two XMP packets wins, and neither appears among the text entries.
  EXPECT_EQ(img->metadata.xmp, "<second/>");
  ASSERT_TRUE(img->metadata.resolution);
  // 0x0B13 is 2835 pixels per metre; times 0.0254 that is 72.009 per inch.
  EXPECT_NEAR(img->metadata.resolution->first, 72.009, 0.001);

  auto unit0 = dec(PngBuilder().ihdr(1, 1, 8, 0).chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 0}).idat({0, 7}).end());
  ASSERT_TRUE(unit0);
  // With unit 0 the chunk states only the shape of a pixel, so no resolution can be derived from
  // it.
  EXPECT_FALSE(unit0->metadata.resolution);
}

TEST(Png, WritesMetadataChunks) {
  auto img = test::make_u8(2, 1, C::Rgb, {1, 2, 3, 4, 5, 6});
  img.icc_profile = std::vector<uint8_t>(300, 7);
  img.metadata.exif = std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  img.metadata.xmp = "<x tiff:Orientation=\"6\"/>";
  img.metadata.resolution = {{72.0f, 300.0f}};
  const std::string key40(80, '\0');
  std::string latin_key;
  for (int i = 0; i < 40; ++i) latin_key += "\xC3\xA9";  // 40 x U+00E9, 80 bytes of UTF-8
  // A PNG keyword has 1 to 79 bytes and no control characters, so the 80 letters, the tab and the
  // empty key are dropped. The accented key would fit as 40 Latin-1 bytes but is dropped too,
  // since its 80 UTF-8 bytes are over the limit. Title, Euro and Author remain.
  img.metadata.text = {{"Title", "caf\xC3\xA9"}, {"Euro", "\xE2\x82\xAC"}, {std::string(80, 'k'), "x"},
                       {"tab\tkey", "x"}, {"", "x"}, {latin_key, "x"}, {"Author", "me"}};
  auto file = encode_image(img, ImageFormat::Png, {});
  ASSERT_TRUE(file) << err_text(file);
  auto types = test::png_chunk_types(*file);
  auto count = [&](const std::string& t) { return std::count(types.begin(), types.end(), t); };
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  EXPECT_EQ(count("iCCP"), 1);
  EXPECT_EQ(count("eXIf"), 1);
  EXPECT_EQ(count("pHYs"), 1);
  // Title and Author fit in Latin-1. The euro sign does not and needs the UTF-8 chunk.
  EXPECT_EQ(count("tEXt"), 2);
  EXPECT_EQ(count("iTXt"), 2);  // the euro entry and XMP
  // The PNG standard requires the profile to come before the image data.
  EXPECT_LT(std::find(types.begin(), types.end(), "iCCP"), std::find(types.begin(), types.end(), "IDAT"));
  for (const auto& ch : test::png_chunks(*file)) {
    if (ch.type == "pHYs") {
      // The file stores pixels per metre: 72 / 0.0254 rounds to 2835 (0x0B13) and 300 / 0.0254 to
      // 11811 (0x2E23). The final 1 names the metre as unit.
      EXPECT_EQ(ch.data, (std::vector<uint8_t>{0, 0, 0x0B, 0x13, 0, 0, 0x2E, 0x23, 1}));
    }
    if (ch.type == "tEXt" && ch.data[0] == 'T') {  // Latin-1 in the file
      EXPECT_EQ(ch.data.back(), 0xE9);
    }
  }

  auto back = dec(*file);
  ASSERT_TRUE(back) << err_text(back);
  EXPECT_EQ(back->icc_profile, img.icc_profile);
  EXPECT_EQ(exif_orientation(*back->metadata.exif), 1);  // reset on writing
  EXPECT_EQ(back->metadata.xmp, "<x tiff:Orientation=\"1\"/>");
  using KV = std::pair<std::string, std::string>;
  // Author now precedes Euro, because reading returns tEXt entries ahead of iTXt ones.
  EXPECT_EQ(back->metadata.text, (std::vector<KV>{{"Title", "caf\xC3\xA9"}, {"Author", "me"}, {"Euro", "\xE2\x82\xAC"}}));

  EncodeOptions bare;
  bare.keep_metadata = false;
  auto types2 = test::png_chunk_types(*encode_image(img, ImageFormat::Png, bare));
  // Dropping the metadata leaves the colour profile in place, because the pixel values depend on
  // it; embed_icc controls it separately.
  EXPECT_EQ(types2, (std::vector<std::string>{"IHDR", "iCCP", "IDAT", "IEND"}));
  bare.embed_icc = false;
  EXPECT_EQ(test::png_chunk_types(*encode_image(img, ImageFormat::Png, bare)),
            (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // One axis of 0 is enough to leave out the whole pHYs chunk, since the chunk always holds both
  // axes.
  img.metadata.resolution = {{0.0f, 300.0f}};
  EXPECT_EQ(std::count(types2.begin(), types2.end(), "pHYs"), 0);
  auto t3 = test::png_chunk_types(*encode_image(img, ImageFormat::Png, {}));
  EXPECT_EQ(std::count(t3.begin(), t3.end(), "pHYs"), 0);
}

TEST(Png, InterlacedSinglePixelAndStoredBlocks) {
  auto img = test::make_u8(1, 1, C::Rgb, {9, 8, 7});
  EncodeOptions o;
  o.interlace = true;
  auto file = *encode_image(img, ImageFormat::Png, o);
  for (const auto& ch : test::png_chunks(file)) {
    if (ch.type == "IHDR") {
      // Byte 12, the last of IHDR, is the interlace method.
      EXPECT_EQ(ch.data[12], 1);
    }
    if (ch.type == "IDAT") {
      // Only the first of the seven passes contains the single pixel. Empty passes contribute no
      // filter byte, so the data is four bytes long.
      EXPECT_EQ(test::zlib_inflate(ch.data, 4), (std::vector<uint8_t>{0, 9, 8, 7}));
    }
  }
  // Level 0: stored blocks, so the stream is larger than its incompressible-looking content.
  o.png_compression = PngCompression::None;
  auto big = std::vector<uint8_t>(64 * 64 * 3, 0);
  auto flat = test::make_u8(64, 64, C::Rgb, big);
  auto stored = *encode_image(flat, ImageFormat::Png, o);
  for (const auto& ch : test::png_chunks(stored))
    if (ch.type == "IDAT") {
      // The 12288 zero bytes would shrink to almost nothing if compressed. Stored, they are joined
      // by filter bytes and block headers, so the chunk must be larger than the pixels.
      EXPECT_GT(ch.data.size(), big.size());
    }
  auto back = dec(stored);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, big);
}

TEST(Png, IndexedWriter) {
  const std::array<uint8_t, 3> p3[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const std::vector<uint8_t> idx = {0, 1, 2, 2, 1, 0};
  // Five indices are given where 3x2 needs six.
  EXPECT_EQ(err_text(encode_indexed_png(3, 2, std::span(idx).first(5), p3, false, 0)),
            "invalid image: index data does not match the size");
  // The palette is cut to two entries while the data still uses index 2.
  EXPECT_EQ(err_text(encode_indexed_png(3, 2, idx, std::span(p3).first(2), false, 0)),
            "invalid image: palette must have 1..=256 entries covering every index");
  EXPECT_EQ(err_text(encode_indexed_png(3, 2, idx, std::span<const std::array<uint8_t, 3>>(), false, 0)),
            "invalid image: palette must have 1..=256 entries covering every index");
  std::vector<std::array<uint8_t, 3>> p257(257);
  EXPECT_EQ(err_text(encode_indexed_png(3, 2, idx, p257, false, 0)),
            "invalid image: palette must have 1..=256 entries covering every index");

  // Transparent index 3 lies just past the three entries, so no tRNS chunk is written.
  auto no_trns = *encode_indexed_png(3, 2, idx, p3, true, 3);
  auto types = test::png_chunk_types(no_trns);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  auto t0 = *encode_indexed_png(3, 2, idx, p3, true, 0);
  for (const auto& ch : test::png_chunks(t0))
    if (ch.type == "tRNS") {
      // The alpha list ends at the transparent entry. Entries past the end of tRNS count as
      // opaque, so one zero byte is enough.
      EXPECT_EQ(ch.data, std::vector<uint8_t>{0});
    }
  auto t1 = *encode_indexed_png(3, 2, idx, p3, true, 1);
  auto back = dec(t1);
  ASSERT_TRUE(back) << err_text(back);
  EXPECT_EQ(back->color_type, C::Rgba);
  // Index 1 has alpha 0 in both rows while its colour 4, 5, 6 is kept.
  EXPECT_EQ(back->pixels, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 255,
                                                7, 8, 9, 255, 4, 5, 6, 0, 1, 2, 3, 255}));
}

TEST(Png, DecodeErrors) {
  auto good = *encode_image(test::pattern_image(8, 8, C::Rgb, S::U8), ImageFormat::Png, {});
  auto cut = std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2);
  auto r = dec(cut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CodecErrorKind::Malformed);
  // Only the start of the message is compared, because the rest depends on where the decoder gave
  // up.
  EXPECT_EQ(fmt_codec_error(r.error()).rfind("Png: malformed data: ", 0), 0u);

  DecodeLimits lim;
  lim.max_alloc = 8 * 8 * 8 - 1;  // header check uses 8 bytes per pixel whatever the real layout
  EXPECT_EQ(err_text(decode_image(ImageFormat::Png, good, lim)), "limit exceeded: 512 bytes exceed max_alloc 511");
  // A chunk larger than the memory limit is refused by the decoder as a limit, not as bad data.
  auto texty = PngBuilder().ihdr(1, 1, 8, 0).text("tEXt", "k" + std::string(1, '\0') + std::string(5000, 'v')).idat({0, 7}).end();
  lim = {};
  // A 1x1 image passes the size check at 8 bytes, so 4000 is reached only by the text chunk with
  // its 5002 bytes.
  lim.max_alloc = 4000;
  EXPECT_EQ(err_text(decode_image(ImageFormat::Png, texty, lim)), "limit exceeded: PNG decoder memory limit");
  lim = {};
  lim.max_width = 7;
  // The height was left at its default, which is why 262144 appears beside the 7.
  EXPECT_EQ(err_text(decode_image(ImageFormat::Png, good, lim)), "limit exceeded: dimensions 8x8 exceed max 7x262144");
}

// --- multi-threaded compression ---------------------------------------------------------------

TEST(PngParallel, BandDivision) {
  // The sizes fit four bands per CPU with the rows per band rounded up: 100 / 32 gives 4 rows and
  // 25 bands, and 33 / 32 gives 2 rows and 17 bands, the last with the one row left over. One row
  // still makes one band.
  auto c = png_row_chunks(100, 8);
  EXPECT_EQ(c.size(), 25u);
  EXPECT_EQ(c[0].end_row, 4u);
  auto d = png_row_chunks(33, 8);
  EXPECT_EQ(d.size(), 17u);
  EXPECT_EQ(d.back().first_row, 32u);
  EXPECT_EQ(d.back().end_row, 33u);
  EXPECT_EQ(png_row_chunks(1, 32).size(), 1u);
}

TEST(PngParallel, StreamMatchesSingleThreadedFiltering) {
  // The CPU counts change how the 45 rows are divided, and with 64 there are more CPUs than rows.
  // The stream must inflate to the same bytes in each case.
  for (uint32_t cpus : {1u, 3u, 8u, 64u}) {
    const uint32_t w = 37, h = 45, bpp = 3;
    auto img = test::pattern_image(w, h, C::Rgb, S::U8, 11);
    // Smooth the pattern on some rows so filters other than None win.
    for (uint32_t y = 0; y < h; y += 2)
      for (uint32_t x = 0; x < w * bpp; ++x) img.pixels[y * w * bpp + x] = static_cast<uint8_t>(x + y);
    auto z = compress_png_parallel(img.pixels, w, h, bpp, 6, {0x78, 0x9C}, cpus);
    ASSERT_TRUE(z);
    EXPECT_EQ((*z)[0], 0x78);
    EXPECT_EQ((*z)[1], 0x9C);
    std::vector<uint8_t> expect((w * bpp + 1) * h);
    // The reference filters each row against the unfiltered row above, and only row 0 has none. A
    // band that treated its own first row like the top of the image would choose other filters and
    // fail here. Each row takes 112 bytes, 37 * 3 plus the filter type.
    for (uint32_t y = 0; y < h; ++y)
      png_filter_row(img.pixels.data() + y * w * bpp, y ? img.pixels.data() + (y - 1) * w * bpp : nullptr, w * bpp, bpp,
                     expect.data() + y * (w * bpp + 1));
    EXPECT_EQ(test::zlib_inflate(*z, expect.size()), expect) << cpus;  // uncompress also checks the trailer
    const uint32_t adler = static_cast<uint32_t>(libdeflate_adler32(1, expect.data(), expect.size()));
    const size_t n = z->size();
    // zlib ends with the Adler-32 of the uncompressed data, high byte first. The bands' separate
    // checksums must combine to the same value as one pass over everything.
    EXPECT_EQ((uint32_t{(*z)[n - 4]} << 24) | (uint32_t{(*z)[n - 3]} << 16) | (uint32_t{(*z)[n - 2]} << 8) | (*z)[n - 1], adler);
  }
}

TEST(PngParallel, FilterChoiceAndChecksumCombination) {
  // Every candidate costs the same on an all-zero first row: None wins.
  std::vector<uint8_t> row(12, 0), out(13, 0xFF);
  // The output starts out as 0xFF, so a 0 in its first byte shows that the filter type was really
  // written.
  png_filter_row(row.data(), nullptr, 12, 4, out.data());
  EXPECT_EQ(out[0], 0);
  // A ramp is cheapest as Sub.
  for (int i = 0; i < 12; ++i) row[i] = static_cast<uint8_t>(i * 10);
  // Sub leaves a 0 and eleven 10s, while None keeps values up to 110. Without a row above, Paeth
  // predicts the same as Sub, so the two tie and the lower type number has to win.
  png_filter_row(row.data(), nullptr, 12, 1, out.data());
  EXPECT_EQ(out[0], 1);
  // A row equal to the one above is cheapest as Up.
  std::vector<uint8_t> noisy = {200, 3, 90, 17, 250, 1, 77, 130, 9, 99, 180, 44};
  png_filter_row(noisy.data(), noisy.data(), 12, 3, out.data());
  EXPECT_EQ(out[0], 2);

  // Both lengths exceed 65521, the modulus of Adler-32, so a combination that forgot to reduce the
  // length would be noticed.
  const std::vector<uint8_t> a(70000, 0xAB), b(123457, 0x3C);
  std::vector<uint8_t> ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  const uint32_t ca = static_cast<uint32_t>(libdeflate_adler32(1, a.data(), a.size()));
  const uint32_t cb = static_cast<uint32_t>(libdeflate_adler32(1, b.data(), b.size()));
  // 1 is the checksum of no data and so the starting value. The order matters, and each step needs
  // the length of the part being added.
  EXPECT_EQ(adler32_combine_png(adler32_combine_png(1, ca, a.size()), cb, b.size()),
            static_cast<uint32_t>(libdeflate_adler32(1, ab.data(), ab.size())));
}

// A compressor that refuses its settings in every band makes the whole path report failure rather
// than a stream with bands missing; encode_png then writes the image on one thread.
TEST(PngParallel, CompressorFailureIsReportedNotAssembled) {
  const auto img = test::pattern_image(16, 40, C::Rgb, S::U8, 3);
  // Level 42 is outside libdeflate's range, so no compressor can be made. The next call asks for 0
  // CPUs, and the last repeats it with valid values to show that the arguments caused the
  // failures.
  EXPECT_FALSE(compress_png_parallel(img.pixels, 16, 40, 3, 42, {0x78, 0x9C}, 8));
  EXPECT_FALSE(compress_png_parallel(img.pixels, 16, 40, 3, 6, {0x78, 0x9C}, 0));
  EXPECT_TRUE(compress_png_parallel(img.pixels, 16, 40, 3, 6, {0x78, 0x9C}, 8));
}

TEST(PngParallel, LargeImagesTakeTheParallelPathAndRoundTrip) {
  // 4 MiB of RGBA: at the threshold.
  auto img = test::pattern_image(1024, 1024, C::Rgba, S::U8, 5);
  // Zeroing each seventh byte adds some regularity; 7 and 4 share no factor, so all four channels
  // are affected in turn.
  for (size_t i = 0; i < img.pixels.size(); i += 7) img.pixels[i] = 0;
  auto file = encode_image(img, ImageFormat::Png, {});
  ASSERT_TRUE(file);
  const auto types = test::png_chunk_types(*file);
  // The bands' output ends up in one chunk, not in a chunk for each band.
  EXPECT_EQ(std::count(types.begin(), types.end(), "IDAT"), 1);
  auto back = dec(*file);
  ASSERT_TRUE(back) << err_text(back);
  EXPECT_EQ(back->pixels, img.pixels);
  // A single 4 MiB row is one band holding the final block.
  auto row = test::pattern_image(1 << 20, 1, C::Rgba, S::U8, 6);
  auto f2 = encode_image(row, ImageFormat::Png, {});
  ASSERT_TRUE(f2) << err_text(f2);
  DecodeLimits wide;
  // The row is 1048576 pixels wide, more than the default limit of 262144, so reading it back
  // needs a higher limit.
  wide.max_width = 1 << 21;
  auto b2 = decode_image(ImageFormat::Png, *f2, wide);
  ASSERT_TRUE(b2) << err_text(b2);
  EXPECT_EQ(b2->pixels, row.pixels);
}

// Bands taken while the rows are still being made, by several threads at once and out of step with
// each other, give the stream the pool gives on finished rows, and compress_next never takes a band
// whose rows are not all done.
TEST(PngParallel, BandsTakenAheadGiveTheSameStream) {
  const uint32_t w = 301, h = 157;
  const auto img = test::pattern_image(w, h, C::Gray, S::U8, 8);
  const auto whole = compress_png_parallel(img.pixels, w, h, 1, 6, {0x78, 0x9C}, 8);
  ASSERT_TRUE(whole);
  const auto chunks = png_row_chunks(h, 8);
  PngBands early(img.pixels, w, h, 1, 6, 8);
  // With one row of the first band missing nothing may be taken. Had the band been marked as taken
  // here, its rows would be absent from the final stream.
  EXPECT_FALSE(early.compress_next(chunks[0].end_row - 1));
  std::vector<std::thread> threads;
  std::atomic<uint32_t> rows{0};
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      // Each thread offers the row count it last saw and stops once that reaches h, without a call
      // for the full count. Bands not taken by then are left for finish.
      for (uint32_t r = rows.load(); r < h; r = rows.load()) early.compress_next(r);
    });
  // The count has to go up to h itself, since the threads wait for that value before they stop.
  for (uint32_t r = 0; r <= h; ++r) rows.store(r);
  // The threads use early and rows by reference, so they must have ended before finish assembles
  // the stream.
  for (auto& t : threads) t.join();
  EXPECT_EQ(early.finish({0x78, 0x9C}), whole);
  // The indexed writer with its bands under way writes what it writes on its own.
  const std::vector<std::array<uint8_t, 3>> grey = [] {
    // In this palette entry v is the grey v, so the image's own pixel values serve as indices and
    // decode to themselves.
    std::vector<std::array<uint8_t, 3>> p;
    for (int v = 0; v < 256; ++v) p.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
    return p;
  }();
  PngBands ahead(img.pixels, w, h, 1, 6, 4);
  // This takes the bands that lie entirely within the first 78 of the 157 rows. The writer below
  // has to compress the rest and join both parts in order.
  while (ahead.compress_next(h / 2)) {
  }
  const auto file = encode_indexed_png(w, h, img.pixels, grey, false, 0, ahead);
  ASSERT_TRUE(file) << err_text(file);
  auto back = dec(*file);
  ASSERT_TRUE(back) << err_text(back);
  // The palette file decodes to colour. Its three channels are equal, so converting to grey
  // returns the original values.
  const auto rgb = convert_image(*back, C::Gray, S::U8);
  EXPECT_EQ(rgb.pixels, img.pixels);
}

}  // namespace
}  // namespace qv::codecs::png_test
