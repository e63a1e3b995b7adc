// TIFF writer tags and strips, reader layouts, metadata, notes and refusals, both against our writer
// and against hand-built files.
#include "codecs/tiff/tiff.hpp"

#include <tbb/task_arena.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "test_util.hpp"
#include "tiff_fixture.hpp"

namespace qv::codecs::tiff_test {
namespace {
using namespace test;
using C = ImageColorType;
using S = ImageSampleType;
using TC = TiffCompression;

// Tests the TIFF codec from both sides: files from the writer are parsed with read_first_ifd or
// decoded again, and files made by build_tiff are decoded and compared by pixels, metadata, notes
// or error text. opts and written serve the writer tests, and simple_tiff serves the one-strip
// reader tests. Several tests encode one picture by two routes, in pieces, from rows or on a
// single thread, and demand identical bytes. Tags are bare numbers, among them 256 and 257 for
// width and height, 273 and 279 for strip offsets and byte counts, and 278 for rows per strip.
EncodeOptions opts(TC c, bool meta = true, bool icc = true) {
  EncodeOptions o;
  o.tiff_compression = c;
  o.keep_metadata = meta;
  o.embed_icc = icc;
  return o;
}

TiffIfd written(const DecodedImage& img, const EncodeOptions& o) {
  auto file = encode_image(img, ImageFormat::Tiff, o);
  EXPECT_TRUE(file.has_value()) << err_text(file);
  // The empty map makes a later at() throw, so a failed encode ends the calling test instead of
  // comparing made-up values.
  return file ? read_first_ifd(*file) : TiffIfd{};
}

TEST(TiffEncode, TagsFollowLayoutCompressionAndPredictor) {
  struct Case {
    uint32_t w, h;
    C c;
    S s;
    TC comp;
    uint32_t compression, predictor, photometric, spp, bits, format, rows_per_strip, strips;
    bool extra;
  };
  // Apart from PackBits, which has one row per strip, rows_per_strip is the count that brings a
  // strip to at least 1000000 bytes. Three Rgba U8 pixels make a 12-byte row, and 1000000 / 12
  // rounds up to 83334, even though the image has two rows. The 250001 wide image has rows of
  // 1000004 bytes, so each row is a strip. Predictor is 2 for integer samples and 1 for float
  // under Lzw and Deflate.
  const Case cases[] = {
      {3, 2, C::Rgba, S::U8, TC::Deflate, 8, 2, 2, 4, 8, 1, 83334, 1, true},
      {3, 2, C::Rgb, S::F16, TC::Lzw, 5, 1, 2, 3, 32, 3, 27778, 1, false},  // F16 stored as F32
      {10, 7, C::Gray, S::U8, TC::PackBits, 32773, 0, 1, 1, 8, 1, 1, 7, false},
      {4, 3, C::CmykA, S::U16, TC::Lzw, 5, 2, 5, 5, 16, 1, 25000, 1, true},
      {4, 3, C::GrayA, S::U16, TC::None, 1, 0, 1, 2, 16, 1, 62500, 1, true},
      {250001, 2, C::Rgba, S::U8, TC::Deflate, 8, 2, 2, 4, 8, 1, 1, 2, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " " + std::string(color_type_name(k.c)));
    auto ifd = written(pattern_image(k.w, k.h, k.c, k.s), opts(k.comp));
    EXPECT_EQ(ifd.at(259).u(), k.compression);
    // Only LZW and Deflate define the Predictor field (0 in the table: no tag).
    if (k.predictor == 0) {
      EXPECT_EQ(ifd.count(317), 0u);
    } else {
      EXPECT_EQ(ifd.at(317).u(), k.predictor);
    }
    EXPECT_EQ(ifd.at(262).u(), k.photometric);
    EXPECT_EQ(ifd.at(277).u(), k.spp);
    // BitsPerSample and SampleFormat hold one value per channel, so the expected list is spp
    // copies of the same number.
    EXPECT_EQ(ifd.at(258).all(), std::vector<uint32_t>(k.spp, k.bits));
    EXPECT_EQ(ifd.at(339).all(), std::vector<uint32_t>(k.spp, k.format));
    EXPECT_EQ(ifd.at(278).u(), k.rows_per_strip);
    EXPECT_EQ(ifd.at(273).count, k.strips);
    EXPECT_EQ(ifd.count(338), k.extra ? 1u : 0u);
    if (k.extra) {
      // ExtraSamples 2 declares straight alpha, not multiplied into the colours.
      EXPECT_EQ(ifd.at(338).u(), 2u);
    }
    // PlanarConfiguration and Orientation are left out, which TIFF defines as interleaved samples
    // and an upright picture.
    EXPECT_EQ(ifd.count(284), 0u);
    EXPECT_EQ(ifd.count(274), 0u);
  }
}

TEST(TiffEncode, MetadataTagsOnlyWhenAsked) {
  auto img = pattern_image(2, 2, C::Rgb, S::U8);
  img.icc_profile = std::vector<uint8_t>{1, 2, 3, 4, 5};
  img.metadata.xmp = "<x tiff:Orientation=\"6\"/>";
  img.metadata.exif = std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  img.metadata.text = {
      {"SOFTWARE", "x"}, {"Title", "y"},     {"Artist", "J\xC3\xBCrgen"}, {"Make", std::string("a\0b", 3)},
      {"Model", ""},     {"Copyright", "c"}, {"copyright", "d"}};

  struct Res {
    std::optional<std::pair<float, float>> dpi;
    uint32_t x, y, unit;
  };
  // Resolutions are stored in thousandths with unit 2, inches: 72.5 becomes 72500/1000. A missing
  // resolution, or one with a zero side, falls back to 1/1 with unit 1, which means no unit.
  for (const Res& r :
       {Res{std::pair{300.f, 300.f}, 300000, 300000, 2}, Res{std::pair{72.5f, 72.5f}, 72500, 72500, 2},
        Res{std::pair{300.f, 0.f}, 1, 1, 1}, Res{std::nullopt, 1, 1, 1}}) {
    img.metadata.resolution = r.dpi;
    auto ifd = written(img, opts(TC::None));
    EXPECT_EQ(ifd.at(282).u(0), r.x);
    EXPECT_EQ(ifd.at(282).u(1), r.x == 1 ? 1u : 1000u);
    EXPECT_EQ(ifd.at(283).u(0), r.y);
    EXPECT_EQ(ifd.at(296).u(), r.unit);
  }
  auto ifd = written(img, opts(TC::None));
  EXPECT_EQ(ifd.at(305).text(), std::string("x\0", 2));
  EXPECT_EQ(ifd.at(272).count, 1u);                        // empty Model: just the NUL
  EXPECT_EQ(ifd.at(33432).text(), std::string("d\0", 2));  // later entry wins
  EXPECT_EQ(ifd.count(315), 0u);
  EXPECT_EQ(ifd.count(271), 0u);
  // The EXIF block set above is not carried into the file, not even as a pointer tag.
  EXPECT_EQ(ifd.count(34665), 0u);
  EXPECT_EQ(ifd.at(34675).bytes, *img.icc_profile);
  // The packet said orientation 6 but is written with 1, in step with a directory that has no
  // orientation tag.
  EXPECT_NE(ifd.at(700).text().find("tiff:Orientation=\"1\""), std::string::npos);

  auto bare = written(img, opts(TC::None, false, false));
  for (uint16_t tag : {700, 270, 305, 272, 33432, 34675}) EXPECT_EQ(bare.count(tag), 0u) << tag;
  EXPECT_EQ(bare.at(296).u(), 1u);
}

TEST(TiffEncode, DirectCallRefusals) {
  const auto img = pattern_image(2, 2, C::Rgb, S::F16);
  // encode_tiff takes no half floats itself; the F16 row of the tag table passes because
  // encode_image has them stored as F32.
  EXPECT_EQ(err_text(encode_tiff(img, S::F16, C::Rgb, EncodeOptions{})),
            "Tiff: encode failed: unsupported Rgb F16");
  DecodedImage empty;
  empty.color_type = C::Rgb;
  // Only the kind of error is compared, so the wording for an image without pixels is left open.
  EXPECT_EQ(encode_tiff(empty, S::U8, C::Rgb, EncodeOptions{}).error().kind, CodecErrorKind::EncodeFailed);
}

TEST(TiffRoundTrip, EveryLayoutAndCompression) {
  for (C c : {C::Gray, C::GrayA, C::Rgb, C::Rgba, C::Cmyk, C::CmykA})
    for (S s : {S::U8, S::U16, S::F32})
      for (TC comp : {TC::None, TC::Lzw, TC::Deflate, TC::PackBits}) {
        SCOPED_TRACE(std::string(color_type_name(c)) + " " + std::string(sample_type_name(s)) + " " +
                     std::to_string(int(comp)));
        // Associated alpha is never written, so alpha layouts come back as stored.
        const auto img = pattern_image(37, 23, c, s, 7);
        auto file = encode_image(img, ImageFormat::Tiff, opts(comp));
        ASSERT_TRUE(file) << err_text(file);
        auto back = decode_image(ImageFormat::Tiff, *file, DecodeLimits{});
        ASSERT_TRUE(back) << err_text(back);
        EXPECT_EQ(back->color_type, c);
        EXPECT_EQ(back->sample_type, s);
        EXPECT_EQ(back->pixels, img.pixels);
        // No notes means that the reader reports nothing dropped or changed for files from our own
        // writer.
        EXPECT_TRUE(back->notes.empty());
      }
}

// A file written in pieces is the file encode_image makes; an uncompressed one hands over the picture's
// own rows (strips of odd length with their pad bytes between, even ones as one run) instead of copies.
TEST(TiffRoundTrip, PiecesAreTheWholeFileAndUncompressedStripsThePicturesRows) {
  struct Case {
    uint32_t w, h;
    C c;
    S s;
    TC comp;
  };
  // At 1000000 bytes a strip, the first two images and the Deflate one span at most a few strips,
  // while the 37 by 23 image is a single strip of 3404 bytes.
  for (const Case k : {Case{1001, 2100, C::Gray, S::U8, TC::None}, Case{600, 1000, C::Rgb, S::U16, TC::None},
                       Case{37, 23, C::Rgba, S::U8, TC::None}, Case{300, 700, C::Rgb, S::U8, TC::Deflate}}) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " " + std::to_string(int(k.comp)));
    const auto img = pattern_image(k.w, k.h, k.c, k.s, 5);
    const auto whole = encode_image(img, ImageFormat::Tiff, opts(k.comp));
    ASSERT_TRUE(whole) << err_text(whole);
    std::vector<uint8_t> joined;
    size_t from_picture = 0;
    auto written = encode_image_to(img, ImageFormat::Tiff, opts(k.comp), [&](base::BytePieces pieces) {
      for (const auto& piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
        // A piece whose address lies inside img.pixels is the picture's own memory and not a copy,
        // so its size is counted.
        if (piece.data() >= img.pixels.data() && piece.data() < img.pixels.data() + img.pixels.size())
          from_picture += piece.size();
      }
      return true;
    });
    ASSERT_TRUE(written) << err_text(written);
    EXPECT_EQ(joined, *whole);
    // Uncompressed, the pieces from the picture must add up to its whole pixel data; with
    // compression none may point into it.
    EXPECT_EQ(from_picture, k.comp == TC::None ? img.pixels.size() : 0u);
    auto back = decode_image(ImageFormat::Tiff, joined, DecodeLimits{});
    ASSERT_TRUE(back) << err_text(back);
    EXPECT_EQ(back->pixels, img.pixels);
    // A sink that returns false has to surface as an error of the encoder, not as a short file
    // reported as written.
    auto refused =
        encode_image_to(img, ImageFormat::Tiff, opts(k.comp), [](base::BytePieces) { return false; });
    ASSERT_FALSE(refused);
    EXPECT_NE(err_text(refused).find("could not be written"), std::string::npos) << err_text(refused);
  }
}

// A TIFF made from rows while it is written, in several calls with its header set at the end, is the
// file encode_image makes from the whole picture; no call hands over more than a batch of strips (two
// a thread, four at least), so neither the picture nor the compressed file is ever held whole.
TEST(TiffRows, StreamedFileIsTheWholeFileABatchAtATime) {
  struct Case {
    uint32_t w, h;
    C c;
    S s;
    TC comp;
  };
  // Two threads fix the batch at four strips whatever the machine, which the bound on largest
  // below depends on.
  tbb::task_arena two(2);
  for (const Case k : {Case{1500, 2000, C::Rgb, S::U16, TC::Deflate}, Case{1500, 2000, C::Rgb, S::U16, TC::None},
                       Case{1001, 1300, C::Gray, S::U8, TC::Lzw}, Case{333, 41, C::Gray, S::U16, TC::PackBits},
                       Case{7, 3, C::Rgb, S::U8, TC::Deflate}}) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " " + std::string(tiff_compression_name(k.comp)));
    const auto img = pattern_image(k.w, k.h, k.c, k.s, 5);
    const auto whole = encode_image(img, ImageFormat::Tiff, opts(k.comp));
    ASSERT_TRUE(whole) << err_text(whole);
    // The shell keeps size, layout and metadata but has no pixels, so the encoder can get rows
    // only by calling fill.
    DecodedImage shell = img;
    shell.pixels.clear();
    std::vector<uint8_t> file;
    size_t largest = 0, calls = 0;
    // Atomic because fill may run on several threads of the arena at once.
    std::atomic<uint64_t> rows_made = 0;
    const RowFill fill = [&](uint32_t first, uint32_t count, uint8_t* rows) {
      std::memcpy(rows, img.pixels.data() + size_t{first} * img.row_bytes(), size_t{count} * img.row_bytes());
      rows_made += count;
      return true;
    };
    // file, largest and calls are plain variables, so this relies on the encoder handing over
    // pieces one call at a time and in file order.
    const PiecesWriter write = [&](base::BytePieces pieces) {
      size_t n = 0;
      for (const auto& piece : pieces) {
        file.insert(file.end(), piece.begin(), piece.end());
        n += piece.size();
      }
      largest = std::max(largest, n);
      ++calls;
      return true;
    };
    // Patching may replace bytes already written but not extend the file; a range past the end
    // counts as a failure.
    const WrittenPatcher patch = [&](uint64_t at, std::span<const uint8_t> bytes) {
      if (at + bytes.size() > file.size()) return false;
      std::copy(bytes.begin(), bytes.end(), file.begin() + ptrdiff_t(at));
      return true;
    };
    const auto written = two.execute([&] { return encode_tiff_rows_to(shell, opts(k.comp), fill, write, patch); });
    ASSERT_TRUE(written) << err_text(written);
    EXPECT_EQ(file, *whole);
    // The counts of all fill calls add up to the height, so no row is produced twice.
    EXPECT_EQ(rows_made.load(), k.h);
    // A strip's bytes, and what a compressor adds to bytes that do not compress.
    const size_t strip = size_t(read_first_ifd(file).at(278).u()) * img.row_bytes();
    const size_t strip_bound = strip + strip / 64 + 64;
    EXPECT_LE(largest, 4 * strip_bound);
    // Several calls are demanded only where the picture is far larger than a batch. At 1500x2000
    // Rgb U16 a row is 9000 bytes, a strip 112 rows and the picture 18 strips, so batches of four
    // need at least five calls. The 7x3 picture is one strip and may be written in fewer.
    if (img.pixels.size() > 8 * strip_bound) {
      EXPECT_GT(calls, 3u);
    }
  }
  // A fill that stops, a writer that fails and a layout the encoder converts are refused.
  const auto img = pattern_image(300, 700, C::Rgb, S::U8, 5);
  DecodedImage shell = img;
  shell.pixels.clear();
  const PiecesWriter sink = [](base::BytePieces) { return true; };
  const WrittenPatcher ok_patch = [](uint64_t, std::span<const uint8_t>) { return true; };
  // Returning false tells the encoder that the rows could not be made.
  const RowFill none = [](uint32_t, uint32_t, uint8_t*) { return false; };
  EXPECT_FALSE(encode_tiff_rows_to(shell, opts(TC::Deflate), none, sink, ok_patch));
  const RowFill zeros = [&](uint32_t, uint32_t count, uint8_t* rows) {
    std::memset(rows, 0, size_t{count} * img.row_bytes());
    return true;
  };
  // The sink accepts everything here and the patch returns false, so the error comes from setting
  // the header at the end.
  const auto unwritten = encode_tiff_rows_to(shell, opts(TC::Deflate), zeros, sink,
                                             [](uint64_t, std::span<const uint8_t>) { return false; });
  ASSERT_FALSE(unwritten);
  EXPECT_NE(err_text(unwritten).find("could not be written"), std::string::npos) << err_text(unwritten);
  // Storing F16 would need a conversion to F32, which the row route refuses.
  DecodedImage half = shell;
  half.sample_type = S::F16;
  EXPECT_FALSE(encode_tiff_rows_to(half, opts(TC::None), zeros, sink, ok_patch));
}

TEST(TiffRoundTrip, LzwDictionaryResetsAndLongRuns) {
  // Noise fills the 4094-code table many times over; a long run exercises long prefixes.
  auto noise = pattern_image(700, 300, C::Rgb, S::U8, 3);
  // The first 200000 of 630000 bytes become one value, and the remaining 430000 stay noise.
  std::fill(noise.pixels.begin(), noise.pixels.begin() + 200000, uint8_t{9});
  for (TC comp : {TC::Lzw, TC::PackBits}) {
    auto file = encode_image(noise, ImageFormat::Tiff, opts(comp));
    ASSERT_TRUE(file);
    auto back = decode_image(ImageFormat::Tiff, *file, DecodeLimits{});
    ASSERT_TRUE(back) << err_text(back);
    EXPECT_EQ(back->pixels, noise.pixels);
  }
  // Clear is code 256 and EOI is 257. At 9 bits each they read 100000000 100000001, and filling up
  // with zeros to 24 bits gives 80 40 40.
  EXPECT_EQ(tiff_lzw_encode({}), (std::vector<uint8_t>{0x80, 0x40, 0x40}));  // Clear, EOI at 9 bits
}

TEST(TiffRoundTrip, StripsEncodedOnThePoolMatchOneThread) {
  // Several megabyte strips (float ones inflated on the pool when read), and for PackBits one strip
  // per row: 600 strips, past one batch of the pool.
  for (S sample : {S::U16, S::F32})
    for (TC comp : {TC::Lzw, TC::Deflate, TC::PackBits}) {
      SCOPED_TRACE(std::string(sample_type_name(sample)) + " " + std::to_string(int(comp)));
      const auto img = pattern_image(700, 600, C::Rgba, sample, 5);
      auto pooled = encode_image(img, ImageFormat::Tiff, opts(comp));
      ASSERT_TRUE(pooled) << err_text(pooled);
      std::optional<CodecResult<std::vector<uint8_t>>> alone;
      // An arena of one thread forces the strips through in sequence, giving a reference the
      // pooled file must match byte for byte.
      tbb::task_arena(1).execute([&] { alone = encode_image(img, ImageFormat::Tiff, opts(comp)); });
      ASSERT_TRUE(*alone) << err_text(*alone);
      EXPECT_EQ(*pooled, **alone);
      const TiffIfd ifd = read_first_ifd(*pooled);
      // A U16 Rgba row is 5600 bytes, so a strip holds 179 rows and 600 rows need 4 strips. A
      // float row is 11200 bytes, so a strip holds 90 rows and 7 are needed.
      EXPECT_EQ(ifd.at(273).count, comp == TC::PackBits ? 600u : sample == S::U16 ? 4u : 7u);
      auto back = decode_image(ImageFormat::Tiff, *pooled, DecodeLimits{});
      ASSERT_TRUE(back) << err_text(back);
      EXPECT_EQ(back->pixels, img.pixels);
    }
}

TEST(TiffRoundTrip, DeflateStripsPastOneBatchOfThePool) {
  // Megabyte rows, so one row per strip: 66 Deflate strips, more than the pool encodes at once, each
  // row marked apart so a strip placed in another's slot shows.
  constexpr uint32_t w = 250000, h = 66;
  std::vector<uint8_t> px(size_t{w} * h * 4, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const float v = float(y + 1) / 67.0f;
    // Each row is zero but for one float, at column y * 997 and with value (y + 1) / 67. The last
    // row puts it at column 64805, well inside the width, so both place and value tell the rows
    // apart.
    std::memcpy(px.data() + (size_t{y} * w + y * 997) * 4, &v, 4);
  }
  const auto img = *new_decoded_image(w, h, C::Gray, S::F32, std::move(px));
  auto pooled = encode_image(img, ImageFormat::Tiff, opts(TC::Deflate));
  ASSERT_TRUE(pooled) << err_text(pooled);
  std::optional<CodecResult<std::vector<uint8_t>>> alone;
  tbb::task_arena(1).execute([&] { alone = encode_image(img, ImageFormat::Tiff, opts(TC::Deflate)); });
  ASSERT_TRUE(*alone) << err_text(*alone);
  EXPECT_EQ(*pooled, **alone);
  // A row of 250000 floats is exactly 1000000 bytes, which fills a strip, so the strip count
  // equals the height.
  EXPECT_EQ(read_first_ifd(*pooled).at(273).count, h);
  auto back = decode_image(ImageFormat::Tiff, *pooled, DecodeLimits{});
  ASSERT_TRUE(back) << err_text(back);
  EXPECT_TRUE(back->pixels == img.pixels);
}

// The zlib stream of one Deflate strip of `img`, as our writer makes it.
std::vector<uint8_t> deflate_stream(const DecodedImage& img) {
  auto file = encode_image(img, ImageFormat::Tiff, opts(TC::Deflate, false, false));
  EXPECT_TRUE(file) << err_text(file);
  const TiffIfd ifd = read_first_ifd(*file);
  // u() reads the first strip's entry, so img must fit in a single strip. With the 64-byte rows
  // used below a strip would hold 15625 rows.
  const uint32_t at = ifd.at(273).u(), n = ifd.at(279).u();
  return std::vector<uint8_t>(file->begin() + at, file->begin() + at + n);
}

TEST(TiffDecode, DeflateStripsInflatedTogetherDecodeAsOneByOne) {
  // Float grey in strips of two rows. The middle strip's stream fills its rows, holds more rows than
  // the strip, or is cut short; whatever a one-strip file of that stream decodes to (read strip by
  // strip), the middle of the three-strip file decodes to, and where that fails, the file fails.
  const auto img = pattern_image(16, 6, C::Gray, S::F32, 3);
  const size_t row = 16 * 4;
  // Cuts n rows starting at y0 out of img as a picture of their own, so that each strip can be
  // compressed separately.
  auto rows = [&](uint32_t y0, uint32_t n) {
    std::vector<uint8_t> px(img.pixels.begin() + y0 * row, img.pixels.begin() + (y0 + n) * row);
    return *new_decoded_image(16, n, C::Gray, S::F32, std::move(px));
  };
  const std::vector<uint8_t> s0 = deflate_stream(rows(0, 2)), s2 = deflate_stream(rows(4, 2));
  auto file_of = [&](uint32_t height, const std::vector<std::vector<uint8_t>>& streams) {
    std::vector<uint8_t> blob;
    std::vector<uint32_t> offsets, counts;
    for (const auto& st : streams) {
      // build_tiff places the first page's bytes right after the 8-byte header, so a stream's file
      // offset is 8 plus its place in the blob. The offsets and counts given here are kept, since
      // build_tiff adds its own only where they are absent.
      offsets.push_back(uint32_t(8 + blob.size()));
      counts.push_back(uint32_t(st.size()));
      blob.insert(blob.end(), st.begin(), st.end());
    }
    TiffIfd ifd = {{256, tf_long({16})}, {257, tf_long({height})}, {258, tf_short({32})},
                   {259, tf_short({8})}, {262, tf_short({1})},     {277, tf_short({1})},
                   {278, tf_long({2})},  {273, tf_long(offsets)},  {279, tf_long(counts)},
                   {339, tf_short({3})}};
    return build_tiff({{ifd, blob}});
  };
  // The strip has two rows: whole fills it exactly, and longer holds rows 2 to 5, twice as many as
  // fit.
  const std::vector<uint8_t> whole = deflate_stream(rows(2, 2)), longer = deflate_stream(rows(2, 4));
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 2));
  for (const auto& middle : {whole, longer, cut}) {
    SCOPED_TRACE(middle.size());
    // The one-strip file of height 2 serves as the reference for what this stream should decode
    // to.
    auto alone = decode_image(ImageFormat::Tiff, file_of(2, {middle}), DecodeLimits{});
    auto back = decode_image(ImageFormat::Tiff, file_of(6, {s0, middle, s2}), DecodeLimits{});
    // Success must agree before pixels are compared, so a stream that fails alone has to fail the
    // larger file as well.
    ASSERT_EQ(bool(back), bool(alone));
    if (!alone) continue;
    std::vector<uint8_t> want = img.pixels;
    // Only rows 2 and 3 may depend on the middle stream; the rows around it must still equal the
    // picture's.
    std::copy(alone->pixels.begin(), alone->pixels.end(), want.begin() + 2 * row);
    EXPECT_EQ(back->pixels, want);
  }
  // The loop compares two decodes with each other, so this ties the undamaged file to the original
  // pixels.
  auto back = decode_image(ImageFormat::Tiff, file_of(6, {s0, whole, s2}), DecodeLimits{});
  ASSERT_TRUE(back) << err_text(back);
  EXPECT_EQ(back->pixels, img.pixels);
}

TEST(TiffRoundTrip, MetadataComesBack) {
  auto img = pattern_image(3, 3, C::Rgb, S::U8);
  img.icc_profile = std::vector<uint8_t>{9, 8, 7};
  img.metadata.xmp = "<x/>";
  // Both values are exact in thousandths, 72500/1000 and 300000/1000, so they can be compared for
  // equality, and the unequal pair would show swapped axes.
  img.metadata.resolution = std::pair{72.5f, 300.0f};
  img.metadata.text = {{"Copyright", "c"}, {"Description", "d"}};
  auto file = encode_image(img, ImageFormat::Tiff, opts(TC::Deflate));
  auto back = decode_image(ImageFormat::Tiff, *file, DecodeLimits{});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->icc_profile, img.icc_profile);
  EXPECT_EQ(back->metadata.xmp, img.metadata.xmp);
  EXPECT_EQ(back->metadata.resolution, img.metadata.resolution);
  // Table order, not file or entry order.
  EXPECT_EQ(back->metadata.text, (decltype(img.metadata.text){{"Description", "d"}, {"Copyright", "c"}}));
}

// A one-strip uncompressed image with the given extra tags.
std::vector<uint8_t> simple_tiff(uint32_t w, uint32_t h, std::vector<uint16_t> bits, uint16_t photometric,
                                 std::vector<uint8_t> strip, TiffIfd extra = {}) {
  TiffIfd ifd = {{256, tf_long({w})},
                 {257, tf_long({h})},
                 {258, tf_short(bits)},
                 {259, tf_short({1})},
                 {262, tf_short({photometric})},
                 {277, tf_short({uint16_t(bits.size())})},
                 {278, tf_long({h})}};
  // Assignment replaces a default tag, so a case can change compression or rows per strip and not
  // just add tags. The length of bits sets the number of samples, and build_tiff adds the strip's
  // offset and byte count.
  for (auto& [k, v] : extra) ifd[k] = v;
  return build_tiff({{ifd, strip}});
}

TEST(TiffDecode, SampleConversions) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    C c;
    S s;
    std::vector<uint8_t> pixels;
  };
  const uint32_t u32 = 0x12345678;
  std::vector<uint8_t> u32b(4);
  std::memcpy(u32b.data(), &u32, 4);
  // The double nearest 0.1 narrows to the float nearest 0.1, so the bytes of 0.1f are the expected
  // result.
  const double d = 0.1;
  std::vector<uint8_t> f64b(8);
  std::memcpy(f64b.data(), &d, 8);
  const float f = 0.1f;
  std::vector<uint8_t> f32b(4);
  std::memcpy(f32b.data(), &f, 4);
  // Low depths are stretched to eight bits: 2-bit values count in steps of 85 and 4-bit ones in
  // steps of 17, so 9 becomes 153. Each bilevel row starts on a new byte, so 10111111 gives 255,
  // 0, 255 and its last five bits are ignored. White is zero turns 200 into 55 but leaves alpha
  // alone. Of 0x12345678 the upper half 0x1234 is kept, low byte first.
  const Case cases[] = {
      {"1-bit width 3 padding ignored",
       simple_tiff(3, 2, {1}, 1, {0b10111111, 0b01011111}),
       C::Gray,
       S::U8,
       {255, 0, 255, 0, 255, 0}},
      {"2-bit", simple_tiff(4, 1, {2}, 1, {0b00011011}), C::Gray, S::U8, {0, 85, 170, 255}},
      {"4-bit", simple_tiff(1, 1, {4}, 1, {0x90}), C::Gray, S::U8, {153}},
      {"white is zero", simple_tiff(2, 1, {8}, 0, {0, 200}), C::Gray, S::U8, {255, 55}},
      {"white is zero, alpha kept",
       simple_tiff(1, 1, {8, 8}, 0, {0, 77}, {{338, tf_short({2})}}),
       C::GrayA,
       S::U8,
       {255, 77}},
      {"two grey samples without extra samples",
       simple_tiff(1, 1, {8, 8}, 1, {5, 6}),
       C::GrayA,
       S::U8,
       {5, 6}},
      {"u32 keeps high half", simple_tiff(1, 1, {32}, 1, u32b), C::Gray, S::U16, {0x34, 0x12}},
      {"f64 narrowed", simple_tiff(1, 1, {64}, 1, f64b, {{339, tf_short({3})}}), C::Gray, S::F32, f32b},
      // Associated alpha is read into straight alpha: 100 at alpha 200/255 becomes 128.
      {"associated alpha",
       simple_tiff(1, 1, {8, 8, 8, 8}, 2, {100, 0, 200, 200}, {{338, tf_short({1})}}),
       C::Rgba,
       S::U8,
       {128, 0, 255, 200}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto img = decode_image(ImageFormat::Tiff, k.file, DecodeLimits{});
    ASSERT_TRUE(img) << err_text(img);
    EXPECT_EQ(img->color_type, k.c);
    EXPECT_EQ(img->sample_type, k.s);
    EXPECT_EQ(img->pixels, k.pixels);
  }
}

TEST(TiffDecode, Refusals) {
  // Six bytes end inside the 8-byte header, before the directory offset is complete.
  std::vector<uint8_t> ii = {'I', 'I', 42, 0, 8, 0};
  // Tag 50706 is DNGVersion, which by itself marks an otherwise plain grey file as camera raw.
  std::vector<uint8_t> dng = simple_tiff(1, 1, {8}, 1, {0}, {{50706, tf_bytes({1, 4, 0, 0})}});
  const std::string raw_text =
      "Tiff: camera raw files (such as CR2, NEF, ARW or DNG) are not flat images, and this one is of a raw "
      "kind "
      "the camera raw import does not recognise";
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string text;
  };
  // Texts are compared whole, prefix included. The cr2 row uses lit because its header has NULs
  // inside. In the planar row a 2x2 plane takes 4 bytes and only one strip is listed, so the read
  // of the second plane, strip 1, fails. The too wide row stores a single byte, so the size is
  // refused before the strip is read, with the limit's own message.
  const Case cases[] = {
      {"truncated header", ii, "Tiff: malformed data: failed to fill whole buffer"},
      {"no signature", bytes("PK\x03\x04 not a tiff"),
       "Tiff: malformed data: format error: TIFF signature not found"},
      {"dng", dng, raw_text},
      {"cr2 signature", lit("II*\0\x10\0\0\0CR\x02\0"), raw_text},
      {"3-bit", simple_tiff(1, 1, {3}, 1, {0}), "Tiff: 3-bit gray"},
      {"u64", simple_tiff(1, 1, {64}, 1, std::vector<uint8_t>(8)), "Tiff: sample format for Gray(64)"},
      {"signed rgb",
       simple_tiff(1, 1, {16, 16, 16}, 2, std::vector<uint8_t>(6), {{339, tf_short({2, 2, 2})}}),
       "Tiff: sample format for RGB(16)"},
      {"palette", simple_tiff(1, 1, {8}, 3, {0}, {{320, tf_short(std::vector<uint16_t>(768, 0))}}),
       "Tiff: Photometric interpretation RGBPalette with bits per sample [8] is unsupported"},
      {"ycbcr", simple_tiff(1, 1, {8, 8, 8}, 6, {0, 0, 0}), "Tiff: colour type YCbCr(8)"},
      {"grey of three samples", simple_tiff(1, 1, {8, 8, 8}, 1, {0, 0, 0}),
       "Tiff: colour type Multiband { bit_depth: 8, num_samples: 3 }"},
      {"jpeg", simple_tiff(1, 1, {8}, 1, {0}, {{259, tf_short({7})}}),
       "Tiff: compression method ModernJPEG is unsupported"},
      // Planes are stored one after another, a strip each here: one strip holds only the first.
      {"planar rgb missing planes",
       simple_tiff(2, 2, {8, 8, 8}, 2, std::vector<uint8_t>(12), {{284, tf_short({2})}, {278, tf_long({2})}}),
       "Tiff: malformed data: Read error on strip 1"},
      {"too wide", simple_tiff(300000, 1, {8}, 1, {0}),
       "limit exceeded: dimensions 300000x1 exceed max 262144x262144"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(err_text(decode_image(ImageFormat::Tiff, k.file, DecodeLimits{})), k.text);
  }
}

TEST(TiffDecode, CameraRawSniff) {
  // SubIFD (count 1) whose directory says CFA.
  TiffIfd sub = {{262, tf_short({32803})}};
  // The SubIFD offset is written as 0 for now, because the second directory's place is known only
  // after the file is built.
  auto with_sub = build_tiff({{{{256, tf_long({1})}, {330, tf_long({0})}}, {0}}, {sub, {0}}});
  // Point the first directory's SubIFDs at the second directory, and cut the chain to it.
  auto first = read_first_ifd(with_sub);
  uint32_t ifd0;
  std::memcpy(&ifd0, with_sub.data() + 4, 4);
  // The low byte of the entry count is enough for a directory of four entries.
  size_t n = with_sub[ifd0];
  // The offset of the next directory follows the last 12-byte entry.
  uint32_t next;
  std::memcpy(&next, with_sub.data() + ifd0 + 2 + 12 * n, 4);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* e = with_sub.data() + ifd0 + 2 + 12 * i;
    if (e[0] == (330 & 0xFF) && e[1] == (330 >> 8)) std::memcpy(e + 8, &next, 4);
  }
  // With the chain cut, the CFA directory can be reached only through tag 330, so a positive
  // answer proves that the link is followed.
  std::memset(with_sub.data() + ifd0 + 2 + 12 * n, 0, 4);
  EXPECT_TRUE(is_camera_raw_tiff(with_sub));

  // A raw marker in the 17th directory of the chain is past the walk.
  std::vector<std::pair<TiffIfd, std::vector<uint8_t>>> pages(17, {TiffIfd{{256, tf_long({1})}}, {0}});
  // Index 16 is the 17th directory. Marking index 15 as well then shows that the 16th is still
  // visited.
  pages[16].first[50706] = tf_bytes({1, 4, 0, 0});
  EXPECT_FALSE(is_camera_raw_tiff(build_tiff(pages)));
  pages[15].first[50706] = tf_bytes({1, 4, 0, 0});
  EXPECT_TRUE(is_camera_raw_tiff(build_tiff(pages)));
  // Data shorter than a header gives a plain false, not an error.
  EXPECT_FALSE(is_camera_raw_tiff(bytes("II*")));
}

TEST(TiffDecode, MetadataReading) {
  struct Case {
    const char* name;
    TiffIfd tags;
    std::optional<std::pair<float, float>> dpi;
  };
  // Unit 3 is centimetres, so 100 is multiplied by 2.54 to 254 per inch. A missing unit is read as
  // inches, while unit 1 states that there is none and drops the values. A 0/0 on one axis drops
  // the pair, though the other axis is valid.
  const Case cases[] = {
      {"centimetres",
       {{282, tf_rational(100, 1)}, {283, tf_rational(100, 1)}, {296, tf_short({3})}},
       std::pair{254.f, 254.f}},
      {"no unit",
       {{282, tf_rational(100, 1)}, {283, tf_rational(100, 1)}, {296, tf_short({1})}},
       std::nullopt},
      {"unit absent", {{282, tf_rational(100, 1)}, {283, tf_rational(100, 1)}}, std::pair{100.f, 100.f}},
      {"zero over zero", {{282, tf_rational(0, 0)}, {283, tf_rational(100, 1)}}, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto img = decode_image(ImageFormat::Tiff, simple_tiff(1, 1, {8}, 1, {0}, k.tags), DecodeLimits{});
    ASSERT_TRUE(img) << err_text(img);
    EXPECT_EQ(img->metadata.resolution, k.dpi);
  }
  // Trailing NULs are stripped from the description, a field of nothing but NULs gives no entry,
  // and XMP bytes that are not UTF-8 are left out without failing the decode.
  TiffIfd text = {{270, tf_ascii(std::string("scan\0\0", 6))},
                  {315, tf_ascii(std::string("\0\0", 2))},
                  {700, tf_bytes({0xFF, 0xFE, 'x'})}};
  auto img = decode_image(ImageFormat::Tiff, simple_tiff(1, 1, {8}, 1, {0}, text), DecodeLimits{});
  ASSERT_TRUE(img) << err_text(img);
  EXPECT_EQ(img->metadata.text, (decltype(img->metadata.text){{"Description", "scan"}}));
  EXPECT_FALSE(img->metadata.xmp);
}

TEST(TiffDecode, FurtherPagesNote) {
  TiffIfd page = {{256, tf_long({1})},
                  {257, tf_long({1})},
                  {258, tf_short({8})},
                  {262, tf_short({1})},
                  {278, tf_long({1})}};
  TiffIfd reduced = page;
  // Bit 0 of tag 254 marks a reduced-size copy of another page. Such a directory is not counted,
  // so three directories are reported as 2 pages.
  reduced[254] = tf_long({1});
  auto one = decode_image(ImageFormat::Tiff, build_tiff({{page, {1}}}), DecodeLimits{});
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->notes.empty());
  auto three =
      decode_image(ImageFormat::Tiff, build_tiff({{page, {1}}, {reduced, {2}}, {page, {3}}}), DecodeLimits{});
  ASSERT_TRUE(three) << err_text(three);
  ASSERT_EQ(three->notes.size(), 1u);
  EXPECT_EQ(fmt_import_note(three->notes[0]), "only the first of 2 pages was imported");
  EXPECT_EQ(three->pixels, std::vector<uint8_t>{1});
}

// The orientation of a TIFF comes from the file's own first directory, not from an EXIF block.
TEST(TiffDecode, OrientationFromTheFileItself) {
  TiffIfd ifd = {{256, tf_long({3})},  {257, tf_long({2})}, {258, tf_short({8})},
                 {262, tf_short({1})}, {278, tf_long({2})}, {274, tf_short({3})}};
  const std::vector<uint8_t> stored = {1, 2, 3, 4, 5, 6};
  auto file = build_tiff({{ifd, stored}});
  auto up = decode_image(ImageFormat::Tiff, file, DecodeLimits{});
  ASSERT_TRUE(up) << err_text(up);
  // Orientation 3 is a half turn: the rows 1 2 3 and 4 5 6 become 6 5 4 and 3 2 1.
  EXPECT_EQ(up->pixels, (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
  EXPECT_FALSE(up->metadata.exif);

  DecodeLimits raw;
  // With this flag the pixels stay in stored order and the tag has no effect on them.
  raw.skip_orientation = true;
  auto as_stored = decode_image(ImageFormat::Tiff, file, raw);
  ASSERT_TRUE(as_stored);
  EXPECT_EQ(as_stored->pixels, stored);

  // Orientation 6 exchanges the sides, so the exchanged size meets the limits once more.
  ifd[274] = tf_short({6});
  auto turned = decode_image(ImageFormat::Tiff, build_tiff({{ifd, stored}}), DecodeLimits{});
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 2u);
  EXPECT_EQ(turned->height, 3u);
  // Orientation 6 is a quarter turn clockwise, so the left column read upwards, 4 1, becomes the
  // top row.
  EXPECT_EQ(turned->pixels, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
  DecodeLimits tight;
  // The stored 3x2 picture fits these limits exactly, so just the turned size can fail.
  tight.max_width = 3;
  tight.max_height = 2;
  EXPECT_EQ(err_text(decode_image(ImageFormat::Tiff, build_tiff({{ifd, stored}}), tight)),
            "limit exceeded: dimensions 2x3 exceed max 3x2");
}

// Sizes the file states beyond width and height are checked before the buffers they size exist:
// extra samples widen every stored pixel, and a tile's sides are free of the image's.
TEST(TiffDecode, StoredSamplesAndTilesMeetTheLimits) {
  const uint32_t w = 100, h = 100, spp = 30;
  std::vector<uint16_t> extra(spp - 3, 0);
  // Three of the 30 samples are colour and 27 are extra. The first extra is declared straight
  // alpha, which is why the result is Rgba.
  extra[0] = 2;
  TiffIfd ifd = {{256, tf_long({w})},
                 {257, tf_long({h})},
                 {258, tf_short(std::vector<uint16_t>(spp, 8))},
                 {262, tf_short({2})},
                 {277, tf_short({uint16_t(spp)})},
                 {278, tf_long({h})},
                 {338, tf_short(extra)}};
  const auto wide = build_tiff({{ifd, std::vector<uint8_t>(w * h * spp, 7)}});
  DecodeLimits small;
  // Stored pixels take 100 * 100 * 30 = 300000 bytes, against 40000 for the four kept channels.
  small.max_alloc = 100000;  // the four kept channels fit, the thirty stored ones do not
  EXPECT_EQ(err_text(decode_image(ImageFormat::Tiff, wide, small)),
            "limit exceeded: 300000 bytes exceed max_alloc 100000");
  // Within the limits the unused extras are dropped and the colour type's four channels kept.
  auto kept = decode_image(ImageFormat::Tiff, wide, DecodeLimits{});
  ASSERT_TRUE(kept) << err_text(kept);
  EXPECT_EQ(kept->color_type, ImageColorType::Rgba);
  EXPECT_EQ(kept->pixels, std::vector<uint8_t>(w * h * 4, 7));

  // The image is one pixel inside a 16x16 tile, so 256 bytes are stored and the first is kept.
  TiffIfd tile = {{256, tf_long({1})},  {257, tf_long({1})},  {258, tf_short({8})},
                  {262, tf_short({1})}, {322, tf_long({16})}, {323, tf_long({16})}};
  auto one = decode_image(ImageFormat::Tiff, build_tiff({{tile, std::vector<uint8_t>(256, 9)}}, true), small);
  ASSERT_TRUE(one) << err_text(one);
  EXPECT_EQ(one->pixels, std::vector<uint8_t>{9});
  // A tile of 4096x4096 would need 16777216 bytes, far over max_alloc, though the image is still
  // one pixel and the file holds 256 bytes.
  tile[322] = tf_long({4096});
  tile[323] = tf_long({4096});
  EXPECT_EQ(err_text(decode_image(ImageFormat::Tiff, build_tiff({{tile, std::vector<uint8_t>(256, 9)}}, true),
                                  small)),
            "limit exceeded: TIFF decoder limit");
  // A tile whose data is short fails with the read's own message, not with an earlier tag query's.
  tile[322] = tf_long({32});
  tile[323] = tf_long({32});
  const auto short_tile = err_text(
      decode_image(ImageFormat::Tiff, build_tiff({{tile, std::vector<uint8_t>(256, 9)}}, true), small));
  // rfind from position 0 returns 0 only if the text starts with this prefix.
  EXPECT_EQ(short_tile.rfind("Tiff: malformed data: ", 0), 0u) << short_tile;
  EXPECT_EQ(short_tile.find("Predictor"), std::string::npos) << short_tile;
}

TEST(TiffDecode, ExpandPackedGrayShortData) {
  // Nine pixels at one bit each need two bytes and one is given. In the next call one byte would
  // hold the single pixel, so there the depth of 3 is what is refused.
  EXPECT_EQ(err_text(expand_packed_gray(std::vector<uint8_t>{0}, 9, 1, 1)),
            "Tiff: malformed data: short bilevel data");
  EXPECT_EQ(err_text(expand_packed_gray(std::vector<uint8_t>{0}, 1, 1, 3)), "Tiff: 3-bit gray");
}

}  // namespace
}  // namespace qv::codecs::tiff_test
