// Recognition, the TIFF reader, the size guard, lossless JPEG, strips and tiles, the colour filter
// pattern, opcode lists, DNG tags and the embedded preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw/cr2.hpp"
#include "raw/decode.hpp"
#include "raw/dng.hpp"
#include "raw/ifd_samples.hpp"
#include "raw/ljpeg.hpp"
#include "raw/preview.hpp"
#include "raw/sensor.hpp"
#include "raw/sony.hpp"
#include "raw/tiff.hpp"
#include "raw_fixtures.hpp"

namespace qv::raw::decode_test {
namespace {

using test::TiffBuilder;

// Builds small camera raw files in memory and checks what the decoders make of them: samples,
// levels, crops, notes and exact error texts. A file is assembled from the leaves up, since a
// directory stores the offsets of data and child directories already written, and finish then
// receives the root directory's offset. Most tests pass the result to decode_camera_raw, while
// others call a single stage such as the TIFF reader or the lossless JPEG decoder. For packed
// formats, the expected samples come from a packer or a plain bit-by-bit reading kept in the tests
// themselves.
std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The last argument of check_raw_limits is bytes per pixel, and the error texts are compared
// whole, so the order of the checks matters as well as their outcome.
TEST(CameraRawLimits, RefusesZeroAndOversizedImagesWithTheirTexts) {
  const RawLimits open{uint64_t{1} << 30, uint64_t{8} << 30, 262144, 262144};
  struct Case {
    uint64_t w, h, b;
    std::string text;
  };
  // Past the zero size, each case breaks one limit and stays within those tested before it. 40000
  // x 40000 has legal sides but 1.6 billion pixels; 30000 x 30000 has 900 million pixels, which
  // fit, but at 22 bytes each they need 19.8 billion bytes.
  for (const Case& c : std::vector<Case>{
           {0, 10, 2, "malformed camera raw: zero-sized image 0x10"},
           {300000, 1, 2, "camera raw exceeds limits: dimensions 300000x1 exceed 262144x262144"},
           {40000, 40000, 2, "camera raw exceeds limits: 1600000000 pixels exceed 1073741824"},
           {30000, 30000, 22, "camera raw exceeds limits: 19800000000 bytes exceed 8589934592"},
       }) {
    const auto r = check_raw_limits(open, c.w, c.h, c.b);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(camera_raw_error_text(r.error()), c.text);
  }
  EXPECT_TRUE(check_raw_limits(open, 6000, 4000, 22));
}

TEST(CameraRawSniff, AnswersTheKindOfEachHeaderAndIfdShape) {
  // The length is given explicitly because the header contains NUL bytes, at which a plain C
  // string would end. The signature letters sit at bytes 8 and 9 and the version at byte 10, so
  // eleven bytes are the least that can show a CR2.
  std::vector<uint8_t> cr2 = bytes_of(std::string("II*\0\0\0\0\0CR\2", 11));
  EXPECT_EQ(sniff_camera_raw(cr2), CameraRawKind::Cr2);
  cr2.pop_back();
  EXPECT_EQ(sniff_camera_raw(cr2), std::nullopt);  // ten bytes: judged by IFDs, which there are none of
  EXPECT_EQ(sniff_camera_raw({}), std::nullopt);
  // The literal is split after \x18 because a hex escape takes in every hex digit that follows,
  // and the f of ftyp is one.
  EXPECT_EQ(sniff_camera_raw(bytes_of(std::string("\0\0\0\x18" "ftypcrx \0\0", 14))), CameraRawKind::Cr3);
  EXPECT_EQ(sniff_camera_raw(bytes_of("FUJIFILMCCD-RAW 0201")), CameraRawKind::Raf);
  EXPECT_EQ(sniff_camera_raw(bytes_of(std::string("IIU\0\x08\0\0\0", 8))), CameraRawKind::Rw2);
  EXPECT_EQ(sniff_camera_raw(bytes_of(std::string("MMOR\0\0\0\x08", 8))), CameraRawKind::Orf);

  struct Case {
    bool dng;
    std::string make;
    std::optional<CameraRawKind> kind;
  };
  // The DNG tag outranks the make, so the first case is a DNG in spite of its maker. Makes match
  // without regard to case or leading spaces, and an unknown or blank make falls back to the
  // general TIFF/EP kind.
  for (const Case& c : std::vector<Case>{{true, "NIKON", CameraRawKind::Dng},
                                         {false, "  nikon corporation", CameraRawKind::Nef},
                                         {false, "RiCoh imaging", CameraRawKind::Pef},
                                         {false, "OM Digital Solutions", CameraRawKind::Orf},
                                         {false, "SONY", CameraRawKind::Arw},
                                         {false, "Hasselblad", CameraRawKind::TiffEpRaw},
                                         {false, std::string("  \0", 3), CameraRawKind::TiffEpRaw}}) {
    TiffBuilder t(false);
    // Photometric interpretation 32803 (colour filter array) marks the directory as raw data; the
    // make then decides which kind of raw it is.
    std::vector<test::TiffEntrySpec> e{t.shorts(262, {32803}), t.ascii(271, c.make)};
    if (c.dng) e.push_back(t.bytes(50706, {1, 4, 0, 0}));
    EXPECT_EQ(sniff_camera_raw(t.finish(t.ifd(e))), c.kind) << c.make;
  }
}

TEST(CameraRawTiff, ReadsChainsOnceAndValuesWithinTheirBounds) {
  TiffBuilder t(true);
  // Five entries, which the offset arithmetic below relies on. The 0x9999 entry has type 8, a
  // signed short, and the longs of tag 300 take twelve bytes, too many for the four-byte value
  // field.
  const uint32_t at = t.ifd({t.shorts(262, {2}), t.shorts(258, {8, 16}), t.srationals(282, {-1.5}),
                             t.bytes(0x9999, {0xFF, 0xFF}, 8), t.longs(300, {1, 2, 3})});
  std::vector<uint8_t> file = t.finish(at);
  // IFD0's next offset points at IFD0 itself.
  const TiffReader r0 = *open_tiff(file);
  // A directory is a two-byte count, twelve bytes per entry and then the next offset, so with five
  // entries that offset lies 62 bytes in. Pointing it back at the start makes a loop, which the
  // chain reader must leave after one visit.
  std::memcpy(file.data() + at + 2 + 12 * 5, &at, 4);
  const TiffReader reader = *open_tiff(file);
  EXPECT_EQ(r0.first_ifd_offset, at);
  const auto chain = read_ifd_chain(reader);
  ASSERT_EQ(chain.size(), 1u);
  const TiffIfd& ifd = chain[0];
  EXPECT_EQ(tag_uints(reader, ifd, 258), (std::vector<uint32_t>{8, 16}));  // both from the value field
  EXPECT_EQ(entry_reals(reader, ifd, 282), std::vector<double>{-1.5});
  // The bytes FF FF are -1 as a signed short. The unsigned accessor has to answer nothing instead
  // of 65535, while the real accessor gives -1.
  const auto sshort = *find_entry(ifd, 0x9999);
  EXPECT_EQ(entry_uint(reader, sshort, 0), std::nullopt);
  EXPECT_EQ(entry_real(reader, sshort, 0), -1.0);
  // A LONG list whose last value leaves the file reads as nothing at all.
  TiffEntry cut = *find_entry(ifd, 300);
  // Three longs need twelve bytes and only eight are left from here, so the first two would still
  // be readable; the list must come back empty, not shortened. The entry is a copy, so the
  // directory keeps its own position.
  cut.value_position = file.size() - 8;
  EXPECT_TRUE(entry_uints(reader, cut).empty());
  // Counts of 0 and 5,000 are no IFD.
  std::vector<uint8_t> zero = file;
  // The entry count is the directory's first two bytes, low byte first. Both are cleared for a
  // count of 0, then set to 88 13, which is 0x1388 or 5000.
  zero[at] = 0;
  zero[at + 1] = 0;
  EXPECT_FALSE(read_ifd(*open_tiff(zero), at));
  zero[at] = 0x88;
  zero[at + 1] = 0x13;
  EXPECT_FALSE(read_ifd(*open_tiff(zero), at));
}

TEST(LosslessJpeg, RoundTripsEveryPredictorComponentCountAndRestartInterval) {
  struct Case {
    uint32_t w, h, c, p, pred, restart, pt;
  };
  // The columns are width, height, components, precision, predictor, restart interval in rows and
  // point transform. Together they cover predictors 1 to 7 and one to four components.
  for (const Case& k : std::vector<Case>{{9, 7, 1, 16, 1, 0, 0}, {8, 6, 2, 14, 1, 0, 0}, {7, 5, 3, 12, 2, 0, 0},
                                         {7, 5, 1, 16, 3, 0, 0}, {10, 9, 4, 16, 4, 2, 0}, {6, 6, 2, 15, 5, 1, 0},
                                         {11, 4, 1, 16, 6, 3, 0}, {5, 8, 2, 16, 7, 0, 0}, {6, 4, 1, 14, 1, 0, 2}}) {
    std::vector<uint16_t> s(size_t(k.w) * k.h * k.c);
    const uint32_t mask = (1u << k.p) - 1;
    // The multiplication spreads the index into noise-like values, which the mask keeps within the
    // precision. The lowest pt bits are cleared because a point transform drops them: with pt 2
    // the samples are multiples of 4, or the round trip could not be exact.
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint16_t((i * 2654435761u >> 7) & mask & ~((1u << k.pt) - 1));
    // Puts the two extremes side by side. With one component the step from 65535 to 0 is -65535,
    // which equals 1 modulo 65536, so the decoder must add differences with 16-bit wraparound. The
    // remainder keeps the index valid for a single sample.
    if (k.p == 16) s[0] = 65535, s[1 % s.size()] = 0;
    const auto coded = test::encode_ljpeg(s, k.w, k.h, k.c, k.p, k.pred, k.restart, k.pt);
    // The second argument is the largest number of samples accepted; passing the exact count also
    // shows that a frame just at the limit is let through.
    const auto frame = decode_lossless_jpeg(coded, s.size());
    ASSERT_TRUE(frame) << k.pred << ": " << frame.error().text;
    EXPECT_EQ(frame->samples, s) << "predictor " << k.pred;
    EXPECT_EQ(frame->components, k.c);
  }
}

// Predictor 6 is Rb + (Ra - Rc) / 2, here 200 + (100 - 150) / 2 = 175. The four neighbours differ
// enough that mixing up left, above and above-left would give another number.
TEST(LosslessJpeg, PredictsFromTheNeighboursAsTheStandardSays) {
  // A 2x2 frame with predictor 6: the last sample is predicted from Ra 100, Rb 200, Rc 150 as 175.
  const std::vector<uint16_t> s{150, 200, 100, 175};
  const auto coded = test::encode_ljpeg(s, 2, 2, 1, 16, 6);
  auto frame = decode_lossless_jpeg(coded, 4);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->samples, s);
  // The encoder coded the difference 0 for the last sample: patching nothing, the decode is exact, so
  // a decoder predicting anything else would have failed the equality above.
}

TEST(LosslessJpeg, RefusesWhatRawFilesDoNotUseWithItsText) {
  const std::vector<uint16_t> s(64, 1234);
  // A restart interval of one row puts a marker between rows, which the marker test below needs to
  // find.
  const auto good = test::encode_ljpeg(s, 8, 8, 1, 16, 1, 1);
  // Each call damages a fresh copy of the good stream, so the cases cannot affect one another, and
  // a decode that unexpectedly succeeds shows up as the text ok.
  auto with = [&](auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    const auto r = decode_lossless_jpeg(b, 64);
    return r ? std::string("ok") : camera_raw_error_text(r.error());
  };
  EXPECT_EQ(with([](auto& b) { b[1] = 0xD9; }), "malformed camera raw: lossless JPEG: missing SOI");
  // Byte 3 is the frame marker's code, since the encoder writes the frame header straight after
  // the two-byte start of image. C3 stands for lossless Huffman coding; C0 is baseline DCT and C9
  // uses arithmetic coding.
  EXPECT_EQ(with([](auto& b) { b[3] = 0xC0; }), "unsupported camera raw: lossy (DCT) JPEG compressed raw data");
  EXPECT_EQ(with([](auto& b) { b[3] = 0xC9; }), "unsupported camera raw: hierarchical or arithmetic-coded JPEG");
  // The 8 x 8 frame holds 64 samples, one more than this call allows.
  const auto big = decode_lossless_jpeg(good, 63);
  ASSERT_FALSE(big);
  EXPECT_EQ(camera_raw_error_text(big.error()), "camera raw exceeds limits: lossless JPEG frame 8x8x1");
  // A restart marker replaced by stuffed data.
  EXPECT_EQ(with([](auto& b) {
              // Finds the first restart marker, FF D0, and turns it into FF 00, which is how
              // entropy-coded data writes a plain FF byte. The decoder then meets data where the
              // row should have ended.
              for (size_t i = 2; i + 1 < b.size(); ++i)
                if (b[i] == 0xFF && b[i + 1] == 0xD0) { b[i + 1] = 0x00; break; }
            }),
            "malformed camera raw: expected a restart marker");
  // Restart interval of half a row.
  std::vector<uint16_t> noise(64 * 16);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint16_t(i * 40503u * 2654435761u >> 13);
  const auto half = test::encode_ljpeg(noise, 64, 16, 1, 16, 1, 0);
  // Cuts the stream once in the middle and once near its front. Both must end in the truncation
  // error and not in a frame whose remaining samples are filled in.
  for (const size_t keep : {half.size() / 2, size_t{80}}) {
    const std::vector<uint8_t> cut(half.begin(), half.begin() + static_cast<ptrdiff_t>(keep));
    const auto r = decode_lossless_jpeg(cut, noise.size());
    ASSERT_FALSE(r) << keep;
    EXPECT_EQ(camera_raw_error_text(r.error()), "malformed camera raw: lossless JPEG data is truncated");
  }
  std::vector<uint8_t> dri(half.begin(), half.begin() + 2);
  // Inserts a restart interval segment right after the start of image: marker FF DD, length 4,
  // interval 32. The frame is 64 samples wide, so 32 is half a row.
  dri.insert(dri.end(), {0xFF, 0xDD, 0, 4, 0, 32});
  dri.insert(dri.end(), half.begin() + 2, half.end());
  ASSERT_FALSE(decode_lossless_jpeg(dri, noise.size()));
  EXPECT_EQ(camera_raw_error_text(decode_lossless_jpeg(dri, noise.size()).error()),
            "unsupported camera raw: lossless JPEG restart interval that is not whole rows");
}

TEST(CfaPattern, TestsBayerLayoutsAndPlacesLevelsByPosition) {
  const CfaPattern rggb{{0, 1, 1, 2}, 2, 2, 0, 0};
  EXPECT_TRUE(is_bayer(rggb));
  // The last two fields shift the pattern's phase. Moving red-green-green-blue by one step puts
  // green at the origin, whichever axis the step is along.
  EXPECT_EQ(cfa_colour(CfaPattern{{0, 1, 1, 2}, 2, 2, 1, 0}, 0, 0), 1);
  CfaPattern four{{}, 4, 4, 0, 0};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) four.colours.push_back(rggb.colours[size_t((r % 2) * 2 + c % 2)]);
  // The 4 x 4 pattern is the 2 x 2 one repeated four times, so the test for a Bayer layout must
  // look at the colours and not at the pattern's size.
  EXPECT_TRUE(is_bayer(four));
  // Two reds over two blues have the right size but no green, and a single cell cannot hold the
  // three colours.
  EXPECT_FALSE(is_bayer(CfaPattern{{0, 0, 2, 2}, 2, 2, 0, 0}));
  EXPECT_FALSE(is_bayer(CfaPattern{{1}, 1, 1, 0, 0}));
  const CfaPattern grbg{{1, 0, 2, 1}, 2, 2, 0, 0};
  // Levels arrive as red, first green, second green, blue and leave in the order of the pattern's
  // cells. For green-red-blue-green that is 510, 512, 515, 514: the first green cell takes the
  // first green level and the last cell the second.
  EXPECT_EQ(levels_by_cfa_position(grbg, {512, 510, 514, 515}), (std::array<float, 4>{510, 512, 515, 514}));
  // One negative or NaN level makes the whole set unusable, so nothing is returned even though the
  // other three values are good.
  EXPECT_FALSE(levels_by_cfa_position(grbg, {512, -1, 514, 515}));
  EXPECT_FALSE(levels_by_cfa_position(grbg, {512, NAN, 514, 515}));
}

// Writes an opcode as four big-endian words, namely id, version, flags and parameter length,
// followed by the parameters. DNG opcode lists are big-endian in files of either byte order, so
// they are built by hand here and not by the little-endian TIFF builder.
std::vector<uint8_t> opcode(uint32_t id, std::vector<uint8_t> params) {
  std::vector<uint8_t> o;
  auto be = [&](uint32_t v) { o.insert(o.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); };
  be(id);
  be(0x01030000);
  be(0);
  be(uint32_t(params.size()));
  o.insert(o.end(), params.begin(), params.end());
  return o;
}

TEST(DngOpcodes, NamesWhatIsNotAppliedOncePerListInOrder) {
  std::vector<uint8_t> list{0, 0, 0, 3};
  // Opcode 4 occurs twice and must be named once, at its first place, ahead of opcode 1.
  for (uint32_t id : {4u, 1u, 4u}) {
    const auto op = opcode(id, {1, 2, 3, 4});
    list.insert(list.end(), op.begin(), op.end());
  }
  // The count promises ten opcodes but the list ends inside the third. The two whole ones must
  // still be reported.
  std::vector<uint8_t> two{0, 0, 0, 10};
  for (uint32_t id : {99u, 3u}) {
    const auto op = opcode(id, {});
    two.insert(two.end(), op.begin(), op.end());
  }
  // The broken opcode has id 9, a gain map, with one byte after the id. It must yield neither a
  // gain map nor a note.
  two.insert(two.end(), {0, 0, 0, 9, 0});  // the third opcode is cut short
  TiffBuilder t(true);
  // The directory names OpcodeList3 (51022) before OpcodeList2 (51009), yet the notes are expected
  // with list 2 first.
  const auto file = t.finish(t.ifd({t.bytes(51022, list, 7), t.bytes(51009, two, 7)}));
  const TiffReader reader = *open_tiff(file);
  const auto r = evaluate_opcode_lists(reader, read_ifd_chain(reader)[0]);
  EXPECT_TRUE(r.gain_maps.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"DNG OpcodeList2: opcode 99, FixVignetteRadial not applied",
                                               "DNG OpcodeList3: FixBadPixelsConstant, WarpRectilinear not applied"}));
}

// Decodes the same samples once from strips and once from lossless tiles. At 20 x 13 with tiles of
// 8 there are 3 x 2 tiles, the right ones with 4 columns and the bottom ones with 5 rows inside
// the image; padding copied by mistake would overwrite neighbouring samples or the next row.
TEST(DngDecode, ReadsStripsAndLosslessTilesToTheSameSamples) {
  test::DngSpec spec;
  spec.width = 20;  // tiles of 8: the right column and bottom row are clipped
  spec.height = 13;
  const auto samples = test::gradient_samples(spec.width, spec.height);
  const RawLimits limits;
  const auto strip = decode_camera_raw(test::make_dng(spec, samples), limits);
  ASSERT_TRUE(strip) << strip.error().text;
  spec.tiled = true;
  const auto tiled = decode_camera_raw(test::make_dng(spec, samples), limits);
  ASSERT_TRUE(tiled) << tiled.error().text;
  EXPECT_EQ(std::vector<uint16_t>(strip->samples.begin(), strip->samples.end()), samples);
  EXPECT_EQ(std::vector<uint16_t>(tiled->samples.begin(), tiled->samples.end()), samples);
  EXPECT_EQ(strip->notes, std::vector<std::string>{"the DNG has no colour matrix; colours are approximate"});
  EXPECT_EQ(strip->white[0], 65535.0f);
  EXPECT_EQ(strip->cfa, (CfaPattern{{0, 1, 1, 2}, 2, 2, 0, 0}));
}

TEST(DngDecode, WritesEverySampleOfTiledImagesIntoReusedBuffers) {
  // Tiles cover the image, so the output is not cleared first: each decode must write every sample,
  // the clipped edge tiles included, into a buffer that still holds the last decode's samples (large
  // buffers are kept and handed out again).
  test::DngSpec spec;
  // 2052 x 1029 samples of two bytes are 4,223,016 bytes, just above the 4,194,304 of 4 MiB. A
  // smaller image may not get a reused buffer, and the test would then prove nothing.
  spec.width = 2052;  // tiles of 8: a clipped right column and bottom row, 4 MiB and more of samples
  spec.height = 1029;
  spec.tiled = true;
  const auto first = test::gradient_samples(spec.width, spec.height);
  std::vector<uint16_t> second(first.size());
  // The XOR with a nonzero constant makes each sample differ from its counterpart in the first
  // image, so a single sample left over from the last decode breaks the comparison.
  for (size_t i = 0; i < second.size(); ++i) second[i] = uint16_t(first[i] ^ 0x5a5a);
  for (const std::vector<uint16_t>* samples :
       std::array<const std::vector<uint16_t>*, 3>{&first, &second, &first}) {
    // The result goes out of scope at the end of each pass, which gives its buffer back before the
    // next decode asks for one.
    const auto r = decode_camera_raw(test::make_dng(spec, *samples), RawLimits{});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(std::equal(r->samples.begin(), r->samples.end(), samples->begin(), samples->end()));
  }
}

TEST(DngDecode, BoundsLosslessFramesByTheTileInsideTheImage) {
  // A 16x16 image declaring one 65,536 x 65,536 tile whose frame claims 65,535 x 65,535 samples: the
  // frame may not claim more than four times the part of the tile inside the image.
  TiffBuilder t(true);
  auto coded = test::encode_ljpeg(std::vector<uint16_t>(64, 1), 8, 8, 1, 16, 1);
  // Bytes 7 to 10 of the stream are the frame's height and width, two bytes each. Setting them to
  // FF claims 65,535 both ways while the coded data stays that of an 8 x 8 frame.
  for (size_t i = 7; i <= 10; ++i) coded[i] = 0xFF;
  const uint32_t at = t.blob(coded);
  // The tile covers the whole 16 x 16 image, so 256 of its samples are inside and a frame may
  // claim at most 1,024. The bound has to come from the image, as the declared tile itself would
  // admit more than four billion samples.
  const uint32_t raw = t.ifd({t.longs(256, {16}), t.longs(257, {16}), t.shorts(258, {16}), t.shorts(259, {7}),
                              t.shorts(262, {32803}), t.longs(322, {65536}), t.longs(323, {65536}), t.longs(324, {at}),
                              t.longs(325, {uint32_t(coded.size())}), t.shorts(33421, {2, 2}), t.bytes(33422, {0, 1, 1, 2})});
  // The first directory carries the DNG version and is marked as a reduced image; the raw data is
  // in the child directory that tag 330 points to.
  const auto file = t.finish(t.ifd({t.bytes(50706, {1, 4, 0, 0}), t.longs(330, {raw}), t.longs(254, {1})}));
  const auto r = decode_camera_raw(file, RawLimits{});
  ASSERT_FALSE(r);
  // The refusal has to be the size limit and not a complaint about damaged data, so the header is
  // judged before the samples are decoded.
  EXPECT_EQ(r.error().kind, CameraRawError::Kind::TooLarge);
  EXPECT_EQ(r.error().text, "lossless JPEG frame 65535x65535x1");
}

TEST(DngDecode, RefusesUndecodedCompressionsAsUnsupported) {
  struct Case {
    uint32_t compression;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{34713, "Nikon compressed NEF"}, {8, "Deflate-compressed (floating-point) DNG"},
                                         {52546, "JPEG XL-compressed DNG"}, {5, "raw compression scheme 5"}}) {
    test::DngSpec spec;
    auto file = test::make_dng(spec, test::gradient_samples(spec.width, spec.height));
    const TiffReader reader = *open_tiff(file);
    const auto chain = read_ifd_chain(reader);
    // The chain includes child directories, and the raw one comes second in these files. The size
    // is asserted first because the next line indexes it.
    ASSERT_GE(chain.size(), 2u);
    const TiffIfd& raw = chain[1];
    for (const TiffEntry& e : raw.entries)
      if (e.tag == 259) {
        // The compression is a short stored inside the entry, so it can be overwritten in place,
        // low byte first. For example 34713 is 0x8799 and is written as 99 87. The data remains
        // uncompressed, which shows that the refusal rests on the tag.
        file[e.value_position] = uint8_t(c.compression);
        file[e.value_position + 1] = uint8_t(c.compression >> 8);
        break;
      }
    const auto r = decode_camera_raw(file, RawLimits{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CameraRawError::unsupported(c.text));
  }
}

// Separates input that is no raw file, such as nothing at all or a header too short to hold an
// offset, from a raw file that is recognised but cannot be decoded. The two give different kinds
// of error.
TEST(CameraRawDriver, RefusesUndecodedKindsAndNonRawFiles) {
  EXPECT_EQ(camera_raw_error_text(decode_camera_raw({}, RawLimits{}).error()), "not a camera raw file");
  EXPECT_EQ(decode_camera_raw(bytes_of(std::string("II*\0\0\0\0", 7)), RawLimits{}).error(), CameraRawError::not_raw());
  EXPECT_EQ(decode_camera_raw(bytes_of(std::string("\0\0\0\x18" "ftypcrx \0\0", 14)), RawLimits{}).error(),
            CameraRawError::unsupported("Canon CR3 (ISO BMFF / CRX) is not decoded yet"));
}

TEST(EmbeddedPreview, TakesTheLargestJpegOfAnyIfd) {
  TiffBuilder t(true);
  // The previews are headers without picture data, which is enough because the search compares the
  // sizes stated in the frame headers.
  const auto big = test::jpeg_header_only(6000, 4000), thumb = test::jpeg_header_only(160, 120);
  const uint32_t big_at = t.blob(big), thumb_at = t.blob(thumb);
  // The large preview is described by strip tags 273 and 279 in a child directory, the thumbnail
  // by tags 513 and 514 in the first one. The search must understand both forms and compare across
  // directories instead of taking the first hit.
  const uint32_t sub = t.ifd({t.shorts(259, {7}), t.longs(273, {big_at}), t.longs(279, {uint32_t(big.size())})});
  const auto file = t.finish(t.ifd({t.longs(513, {thumb_at}), t.longs(514, {uint32_t(thumb.size())}), t.longs(330, {sub})}));
  const auto p = find_embedded_preview(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 6000u);
  EXPECT_EQ(p->height, 4000u);
  EXPECT_EQ(p->bytes.size(), big.size());
  // A lossless frame, a scan before any frame and a run of fill bytes are no preview.
  std::vector<uint8_t> lossless = big;
  // Byte 9 is the code of the frame marker that starts at byte 8; C3 turns it into a lossless
  // frame, the kind that holds raw data and not a picture.
  lossless[9] = 0xC3;
  EXPECT_FALSE(jpeg_frame_size(lossless));
  std::vector<uint8_t> fill{0xFF, 0xD8};
  fill.insert(fill.end(), 300, 0xFF);
  fill.insert(fill.end(), big.begin() + 8, big.end());
  EXPECT_FALSE(jpeg_frame_size(fill));
  EXPECT_FALSE(find_embedded_preview(bytes_of(std::string("II*\0\0\0", 6))));
}

}  // namespace
}  // namespace qv::raw::decode_test

namespace qv::raw::decode_test {
namespace {

// A CR2 of two 8-column slices coded as one 8 x 12 frame of two components, with a maker note that
// holds colour data whose fourth candidate is usable.
std::vector<uint8_t> make_cr2(const std::vector<uint16_t>& stream, bool with_layout) {
  TiffBuilder t(true);
  t.blob(std::vector<uint8_t>(8, 0));  // the CR2 header's bytes 8 to 15
  // Each row of the frame has 8 columns of two components, so it supplies 16 samples, and the 12
  // rows supply 192.
  const auto coded = test::encode_ljpeg(stream, 8, 12, 2, 14, 1);
  const uint32_t data = t.blob(coded);
  std::vector<uint32_t> colour(40, 0);
  // Red, two greens and blue of the white balance. Divided by green they become the multipliers 2,
  // 1 and 1.5 that the test expects; the zeros elsewhere make the earlier candidates unusable.
  colour[25] = 2048, colour[26] = 1024, colour[27] = 1024, colour[28] = 1536;
  const uint32_t maker = t.ifd({t.shorts(0x4001, colour), t.longs(0x10, {0x80000001})});
  // Spelled out by hand because the maker note is a directory already in the file: the entry gives
  // its offset instead of carrying bytes.
  test::TiffEntrySpec note{37500, 7, 64, {}, maker};
  const uint32_t exif = t.ifd({note});
  std::vector<test::TiffEntrySpec> raw{t.longs(273, {data}), t.longs(279, {uint32_t(coded.size())})};
  // The layout reads as one slice of 8 columns followed by a last slice of 8.
  if (with_layout) raw.push_back(t.shorts(50752, {1, 8, 8}));
  const uint32_t raw_ifd = t.ifd(raw);
  // Orientation 9 lies outside the defined values 1 to 8, and the test expects the decoder to
  // replace it with 1.
  auto file = t.finish(t.ifd({t.ascii(271, "Canon"), t.ascii(272, "Canon EOS 5D"), t.longs(34665, {exif}),
                              t.shorts(274, {9})}));
  // The signature and the raw directory's offset go into the space reserved at bytes 8 to 15. That
  // has to wait until the file is finished, when the offset is known and the bytes have their
  // final places.
  file[8] = 'C', file[9] = 'R', file[10] = 2, file[11] = 0;
  std::memcpy(file.data() + 12, &raw_ifd, 4);
  return file;
}

TEST(Cr2Decode, UnslicesTheStreamAndReadsTheMakerNote) {
  std::vector<uint16_t> stream(8 * 12 * 2);
  // The values count upwards from 600, so a sample's value shows its place in the stream.
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = uint16_t(600 + i);
  const auto file = make_cr2(stream, true);
  ASSERT_EQ(sniff_camera_raw(file), CameraRawKind::Cr2);
  const auto img = decode_camera_raw(file, RawLimits{});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->width, 16u);
  EXPECT_EQ(img->height, 12u);
  // The first slice takes the first 8 x 12 samples of the stream, row by row; the second the rest.
  EXPECT_EQ(img->samples[0], 600);
  // Sample 16 starts the second image row. The first slice is 8 wide, so its second row begins at
  // stream place 8, giving 608.
  EXPECT_EQ(img->samples[16], 608);
  EXPECT_EQ(img->samples[8], 600 + 96);
  EXPECT_EQ(img->orientation, 1);
  EXPECT_EQ(img->camera_multipliers, (std::array<double, 3>{2, 1, 1.5}));
  EXPECT_EQ(img->notes, (std::vector<std::string>{
                            "no masked sensor area; black level assumed to be 0",
                            "CR2 colour filter phase could not be measured; assumed red/green in the first row"}));
  EXPECT_EQ(img->kind, CameraRawKind::Cr2);
  EXPECT_EQ(img->model, "Canon EOS 5D");
  // Without a slice layout the image is one slice as wide as a frame row.
  const auto plain = decode_camera_raw(make_cr2(stream, false), RawLimits{});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 16u);
  // With no slices to undo, the samples stay in stream order, so column 8 holds 608 where the
  // sliced image had 696.
  EXPECT_EQ(plain->samples[8], 608);
}

// Ten of 1,000 samples at 15000 are enough to count as clipping, and white is set slightly below
// them at 14925. A lone bright sample among a million is not, so white stays at the 14-bit maximum
// of 16383.
TEST(Cr2Decode, EstimatesWhiteFromClippedHighlights) {
  std::vector<uint16_t> clipped(1000, 3000);
  for (size_t i = 0; i < 10; ++i) clipped[i * 7] = 15000;
  EXPECT_FLOAT_EQ(estimate_white(clipped, 14), 0.995f * 15000);
  std::vector<uint16_t> dark(1000000, 100);
  dark[5] = 15000;
  EXPECT_EQ(estimate_white(dark, 14), 16383.0f);
}

}  // namespace
}  // namespace qv::raw::decode_test

namespace qv::raw::decode_test {
namespace {

// Packs 12-bit samples ten to a 128-bit block and stores the blocks in swapped 16 KiB sections.
std::vector<uint8_t> pack_rw2(const std::vector<uint16_t>& s, uint32_t w, uint32_t h) {
  // Bytes per row, at 16 for each block of ten pixels; a width of 20 gives 32. The width must be a
  // multiple of 10, or the last pixels of a row would not be packed.
  const uint32_t R = w / 10 * 16;
  // A partly filled section still needs its full 16 KiB, because the swap moves words from its
  // start into its other half. The extra section covers that for the last row.
  std::vector<uint8_t> data(std::max<size_t>(size_t(R) * h, 16384) + 16384, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t k = 0; k < w / 10; ++k) {
      unsigned __int128 block = 0;
      // Ten samples of 12 bits fill 120 of the 128 bits, the first sample lowest; the top eight
      // bits stay zero.
      for (uint32_t j = 0; j < 10; ++j) block |= static_cast<unsigned __int128>(s[size_t(y) * w + k * 10 + j]) << (12 * j);
      const uint64_t pos = uint64_t(y) * R + 16 * k, base = pos - pos % 16384, i = pos % 16384;
      const uint64_t lo = uint64_t(block), hi = uint64_t(block >> 64);
      for (int b = 0; b < 8; ++b) {
        // The low word moves 8184 bytes on and the high word 8192, both within the section. Offset
        // 0 thus goes to 8184 and 8192, which are adjacent, but offset 8192 goes to 16376 and 0,
        // at opposite ends of the section.
        data[base + (i + 8184) % 16384 + b] = uint8_t(lo >> (8 * b));
        data[base + (i ^ 8192) + b] = uint8_t(hi >> (8 * b));
      }
    }
  return data;
}

TEST(Rw2Decode, UnpacksSwappedSectionsAndPlacesBlacksByColour) {
  const uint32_t w = 20, h = 3;
  std::vector<uint16_t> s(w * h);
  for (size_t i = 0; i < s.size(); ++i) s[i] = uint16_t((i * 211) & 4095);
  TiffBuilder t(true, std::string("IIU\0", 4));
  const uint32_t at = t.blob(pack_rw2(s, w, h));
  // Gives black levels for red, green and blue (tags 28 to 30) but white levels for two colours
  // only, so the third must fall back to a default. Tags 4 to 7 hold the crop as top, left, bottom
  // and right edges.
  const auto file = t.finish(t.ifd({t.shorts(45, {5}), t.shorts(2, {w}), t.shorts(3, {h}), t.shorts(10, {12}),
                                    t.shorts(9, {3}), t.longs(280, {at}), t.shorts(28, {144}), t.shorts(29, {145}),
                                    t.shorts(30, {146}), t.shorts(14, {4000}), t.shorts(15, {5000}),
                                    t.shorts(36, {512}), t.shorts(37, {256}), t.shorts(38, {384}), t.shorts(4, {1}),
                                    t.shorts(5, {2}), t.shorts(6, {3}), t.shorts(7, {18}), t.ascii(271, "Panasonic")}));
  ASSERT_EQ(sniff_camera_raw(file), CameraRawKind::Rw2);
  const auto img = decode_camera_raw(file, RawLimits{});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(std::vector<uint16_t>(img->samples.begin(), img->samples.end()), s);
  // The filter layout here starts with green, blue in the first row and red, green in the second,
  // so the levels 144, 145, 146 for red, green, blue land as 145, 146, 144, 145.
  EXPECT_EQ(img->black.levels, (std::vector<float>{145, 146, 144, 145}));
  // Red keeps its recorded 4000. Green's 5000 is beyond 12 bits and is held to 4095, which is also
  // what blue gets without a tag.
  EXPECT_EQ(img->white, (std::array<float, 3>{4000, 4095, 4095}));
  EXPECT_EQ(img->camera_multipliers, (std::array<double, 3>{2, 1, 1.5}));
  // Edges become origin and size: left 2 and right 18 give a width of 16, top 1 and bottom 3 a
  // height of 2.
  EXPECT_EQ(img->crop, (SensorRect{2, 1, 16, 2}));
  EXPECT_TRUE(img->notes.empty());

  TiffBuilder u(true, std::string("IIU\0", 4));
  // The file has no bit depth and no data offset, so the format number must be refused before
  // either is looked up.
  const auto other = u.finish(u.ifd({u.shorts(45, {7}), u.shorts(2, {w}), u.shorts(3, {h})}));
  EXPECT_EQ(decode_camera_raw(other, RawLimits{}).error(),
            CameraRawError::unsupported("Panasonic RW2 raw format 7 (vendor-compressed) is not decoded yet"));
}

// Random packed bytes of 12- and 14-bit files across several sections (their middle blocks, whose
// words lie apart, included), and a file cut short inside its last section, whose missing words read
// as zeros: every sample as the plain read of its block gives it.
TEST(Rw2Decode, UnpacksRandomBlocksAsTheirSectionsRead) {
  // A fixed seed makes the random bytes the same in each run, so a failure can be repeated.
  uint32_t seed = 5;
  const struct {
    uint32_t w, h, bits, cut;
  } cases[] = {{10, 1, 12, 0},     {6000, 4, 12, 0}, {1000, 20, 12, 0}, {6000, 5, 12, 9000},
               {20, 3, 12, 16000}, {900, 30, 14, 0}, {9, 2, 14, 0},     {900, 30, 14, 5000}};
  for (const auto& c : cases) {
    // A block holds ten 12-bit pixels or nine 14-bit ones, the latter using 126 of its 128 bits.
    const uint64_t p = c.bits == 12 ? 10 : 9, R = c.w / p * 16, need = R * c.h;
    // At least one full section is written before the cut. A 20 x 3 image needs 96 bytes, so its
    // file has 16384 - 16000 = 384 packed bytes, and the swapped words near 8184 are missing.
    std::vector<uint8_t> packed(std::max<uint64_t>(need, 16384) - c.cut);
    for (auto& b : packed) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    TiffBuilder t(true, std::string("IIU\0", 4));
    const uint32_t at = t.blob(packed);
    const auto file = t.finish(t.ifd({t.shorts(45, {5}), t.shorts(2, {c.w}), t.shorts(3, {c.h}),
                                      t.shorts(10, {c.bits}), t.shorts(9, {1}), t.longs(280, {at})}));
    const auto img = decode_camera_raw(file, RawLimits{});
    ASSERT_TRUE(img) << img.error().text;
    // The stream runs on past the packed bytes into the rest of the file, then reads as zeros.
    const std::span<const uint8_t> stream = std::span<const uint8_t>(file).subspan(at);
    // Reads eight bytes with the lowest first. A word that would run past the end counts as zero
    // in full, even if some of its bytes exist.
    auto word = [&](uint64_t pos) {
      uint64_t v = 0;
      if (pos + 8 <= stream.size())
        for (int b = 7; b >= 0; --b) v = v << 8 | stream[pos + uint64_t(b)];
      return v;
    };
    for (uint64_t y = 0; y < c.h; ++y)
      for (uint64_t k = 0; k < c.w / p; ++k) {
        // The same mapping as in pack_rw2, used in the reading direction: from the block's logical
        // position to the places of its two words.
        const uint64_t pos = y * R + 16 * k, base = pos - pos % 16384, i = pos % 16384;
        const unsigned __int128 block =
            static_cast<unsigned __int128>(word(base + (i ^ 8192))) << 64 | word(base + (i + 8184) % 16384);
        for (uint64_t j = 0; j < p; ++j)
          ASSERT_EQ(img->samples[y * c.w + k * p + j],
                    uint16_t((block >> (j * c.bits)) & ((1u << c.bits) - 1)))
              << c.w << "x" << c.h << " " << c.bits << "-bit cut " << c.cut << " row " << y << " block " << k;
      }
  }
}

}  // namespace
}  // namespace qv::raw::decode_test

namespace qv::raw::decode_test {
namespace {

TEST(OrfDecode, ReadsLevelsFromTheMakerNotesImageProcessingDirectory) {
  // The maker note: "OLYMPUS\0", "II", version 3, its IFD at 12, the image-processing IFD at 200; offsets
  // count from the maker note's first byte.
  TiffBuilder m(true, std::string("OLYMPUS\0", 8));
  m.blob({'I', 'I', 3, 0});
  // Type 13 is a directory offset. The value 200 is fixed here in advance, before anything has
  // been written at that place.
  test::TiffEntrySpec link{0x2040, 13, 1, {}, 200};
  m.ifd({link});
  // Pads the note so that the next directory starts exactly at 200, where the link points.
  // Anything added before this line must end below that offset.
  m.raw().resize(200, 0);
  m.ifd({m.shorts(0x0600, {256, 250, 254, 258}), m.shorts(0x0611, {12}), m.shorts(0x0100, {512, 384}),
         m.shorts(0x0612, {2}), m.shorts(0x0613, {0}), m.shorts(0x0614, {4}), m.shorts(0x0615, {2})});
  const std::vector<uint8_t> note = m.raw();

  const uint32_t w = 8, h = 4;
  std::vector<uint16_t> s(w * h);
  // The tag for valid bits says 12 while the file declares 16 bits per sample, so the decoder has
  // to shift the data down by 4 to get 300 back for the first sample.
  for (size_t i = 0; i < s.size(); ++i) s[i] = uint16_t((300 + i) << 4);  // 12-bit data at the top of 16 bits
  TiffBuilder t(true, "IIRO");
  std::vector<uint8_t> data;
  for (const uint16_t v : s) t.u16(data, v);
  const uint32_t at = t.blob(data);
  const uint32_t exif = t.ifd({t.bytes(37500, note, 7)});
  const auto file = t.finish(t.ifd({t.longs(256, {w}), t.longs(257, {h}), t.shorts(258, {16}), t.shorts(259, {1}),
                                    t.shorts(262, {32803}), t.longs(273, {at}), t.longs(279, {uint32_t(data.size())}),
                                    t.shorts(33421, {2, 2}), t.bytes(33422, {1, 0, 2, 1}), t.longs(34665, {exif}),
                                    t.ascii(271, "OLYMPUS IMAGING CORP.")}));
  ASSERT_EQ(sniff_camera_raw(file), CameraRawKind::Orf);
  const auto img = decode_camera_raw(file, RawLimits{});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->samples[0], 300);
  EXPECT_EQ(img->white[0], 4095.0f);
  // The note lists 256, 250, 254, 258 as red, first green, second green, blue; placed on the cells
  // green, red, blue, green they read 250, 256, 258, 254.
  EXPECT_EQ(img->black.levels, (std::vector<float>{250, 256, 258, 254}));  // GRBG by position
  EXPECT_EQ(img->camera_multipliers, (std::array<double, 3>{2, 1, 1.5}));
  EXPECT_EQ(img->crop, (SensorRect{2, 0, 4, 2}));
  EXPECT_TRUE(img->notes.empty());
}

}  // namespace
}  // namespace qv::raw::decode_test

namespace qv::raw::decode_test {
namespace {

// An 8 x 8 image in a child directory, declared as 12 bits but stored in two bytes per sample,
// hence 128 bytes. The extra entries join the raw directory, and clearing cfa_ifd changes its
// photometric value so that no colour filter image is left to find.
std::vector<uint8_t> tiff_ep_file(const std::string& make, std::vector<test::TiffEntrySpec> extra, bool cfa_ifd = true) {
  TiffBuilder t(true);
  std::vector<uint8_t> data;
  for (int i = 0; i < 64; ++i) t.u16(data, uint16_t(1000 + i));
  const uint32_t at = t.blob(data);
  std::vector<test::TiffEntrySpec> raw{t.longs(256, {8}), t.longs(257, {8}), t.shorts(258, {12}), t.shorts(259, {1}),
                                       t.shorts(262, {cfa_ifd ? 32803u : 2u}), t.longs(273, {at}), t.longs(279, {128}),
                                       t.shorts(33421, {2, 2}), t.bytes(33422, {0, 1, 1, 2})};
  for (auto& e : extra) raw.push_back(std::move(e));
  const uint32_t sub = t.ifd(raw);
  return t.finish(t.ifd({t.ascii(271, make), t.ascii(272, "Model 1"), t.longs(330, {sub}), t.shorts(274, {9})}));
}

TEST(TiffEpDecode, TakesLevelsAndWhiteBalanceFromTheDocumentedTags) {
  // This builder only makes the tag entries handed to tiff_ep_file; it does not produce a file of
  // its own.
  TiffBuilder t(true);
  const auto arw = decode_camera_raw(tiff_ep_file("SONY", {t.shorts(0x7310, {512, 512, 512, 512}),
                                                           t.shorts(0x7313, {2400, 1024, 1024, 1800})}),
                                     RawLimits{});
  ASSERT_TRUE(arw) << arw.error().text;
  EXPECT_EQ(arw->kind, CameraRawKind::Arw);
  EXPECT_EQ(arw->black.levels, (std::vector<float>{512, 512, 512, 512}));
  // The balance is divided by green: 2400 / 1024 = 2.34375 and 1800 / 1024 = 1.7578125.
  EXPECT_EQ(arw->camera_multipliers, (std::array<double, 3>{2.34375, 1, 1.7578125}));
  EXPECT_EQ(arw->samples_per_pixel, 1u);
  EXPECT_EQ(arw->orientation, 1);
  EXPECT_FALSE(arw->linearization);
  EXPECT_TRUE(arw->calibrations.empty());

  const auto uniform = decode_camera_raw(tiff_ep_file("SONY", {t.shorts(50714, {256}), t.shorts(0x7310, {512, 512, 512, 512})}),
                                         RawLimits{});
  ASSERT_TRUE(uniform);
  // When both are present, the standard black level tag (50714) wins over the maker's own four
  // values, and its single number stays a single level.
  EXPECT_EQ(uniform->black.levels, std::vector<float>{256});

  const auto bare = decode_camera_raw(tiff_ep_file("Leaf", {}), RawLimits{});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->kind, CameraRawKind::TiffEpRaw);
  EXPECT_EQ(bare->notes,
            std::vector<std::string>{"TIFF/EP raw: black level not recorded in a documented tag; assumed 0"});

  const auto pef = tiff_ep_file("PENTAX", {}, false);
  // Calls the decoder directly with the kind supplied, so the result does not depend on how the
  // file would be recognised.
  EXPECT_EQ(decode_tiff_ep_raw(*open_tiff(pef), RawLimits{}, CameraRawKind::Pef).error(),
            CameraRawError::unsupported("PEF: no CFA image found"));
}

}  // namespace
}  // namespace qv::raw::decode_test

namespace qv::raw::decode_test {
namespace {

// Packs the maximum and minimum in 11 bits each, their two places in 4 bits each and then fourteen
// 7-bit steps from bit 30, which ends exactly at bit 128. The two places must differ, since a
// fifteenth step would not fit.
std::array<uint8_t, 16> sony_block(uint32_t mx, uint32_t mn, uint32_t imax, uint32_t imin, uint32_t delta) {
  unsigned __int128 v = mx | mn << 11 | imax << 22 | uint64_t{imin} << 26;
  uint32_t p = 30;
  for (uint32_t i = 0; i < 16; ++i)
    if (i != imax && i != imin) {
      v |= static_cast<unsigned __int128>(delta) << p;
      p += 7;
    }
  std::array<uint8_t, 16> b{};
  for (int i = 0; i < 16; ++i) b[size_t(i)] = uint8_t(v >> (8 * i));
  return b;
}

// Random blocks against a walk along the bit stream: each pixel but the maximum's and the minimum's
// takes the next 7-bit step, and a block whose maximum and minimum share a place runs out of steps at
// its last pixel, which takes the minimum. Places, ranges (so every shift 0..4) and steps all vary.
TEST(SonyCompressed, BlocksDecodeAsTheirBitStreamReads) {
  // With a table that maps each 11-bit value to itself, the comparison sees the block arithmetic
  // alone, without a tone curve.
  std::vector<uint16_t> identity(2048);
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = uint16_t(i);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  // Returns the upper bits of the generator's state because the low bits of such a multiplicative
  // sequence repeat in short cycles.
  const auto next = [&x] { return x = x * 6364136223846793005ull + 1442695040888963407ull, uint32_t(x >> 33); };
  for (int n = 0; n < 4000; ++n) {
    std::array<uint8_t, 16> b;
    for (auto& byte : b) byte = uint8_t(next());
    // The maximum's place straddles the top two bits of byte 2 and the low two of byte 3. The
    // expression joins them and writes them into bits 2 to 5 of byte 3, where the minimum's place
    // is kept, leaving the step bits 6 and 7 alone.
    if (n % 5 == 0) b[3] = uint8_t((b[3] & 0xC3) | ((b[2] >> 6 | (b[3] & 3) << 2) << 2));  // imin = imax
    unsigned __int128 v = 0;
    for (int i = 15; i >= 0; --i) v = v << 8 | b[size_t(i)];
    const uint32_t mx = uint32_t(v & 0x7FF), mn = uint32_t(v >> 11 & 0x7FF);
    const uint32_t imax = uint32_t(v >> 22 & 15), imin = uint32_t(v >> 26 & 15);
    // Finds the smallest shift at which a 7-bit step can span the range. The largest range, 2047,
    // stops at 4 because 128 << 4 is 2048; a maximum below the minimum counts as range 0.
    uint32_t shift = 0;
    while ((mx > mn ? mx - mn : 0) >= (128u << shift)) ++shift;
    std::array<uint16_t, 16> want{};
    uint32_t p = 30;
    for (uint32_t i = 0; i < 16; ++i) {
      // Tested before the minimum, so a shared place takes the maximum. All other pixels then want
      // a step, and after fourteen of them p has reached 128 and the last one falls through to the
      // minimum.
      if (i == imax) {
        want[i] = uint16_t(mx);
      } else if (i == imin || p + 7 > 128) {
        want[i] = uint16_t(mn);
      } else {
        // A minimum of 100 plus 127 << 4 would be 2132, past the end of the 2048-entry table,
        // hence the cap at 2047.
        want[i] = uint16_t(std::min<uint32_t>(mn + (uint32_t(v >> p & 0x7F) << shift), 2047));
        p += 7;
      }
    }
    ASSERT_EQ(decode_sony_block(b.data(), identity), want) << "block " << n << " imax " << imax << " imin " << imin;
  }
}

TEST(SonyCompressed, DecodesBlocksThroughTheToneCurve) {
  const auto curve = sony_tone_table({8000, 10400, 12800, 15200});
  ASSERT_TRUE(curve);
  EXPECT_EQ((*curve)[1300], 3200);
  // The curve's points must not fall, and 7000 after 8000 does.
  EXPECT_FALSE(sony_tone_table({8000, 7000, 12800, 15200}));
  // With all four points at the top of the range the table simply doubles its input, which keeps
  // the expected values below easy to work out: the minimum 100 becomes 200 and the maximum 2000
  // becomes 4000.
  const auto doubling = *sony_tone_table({16384, 16384, 16384, 16384});
  const auto blk = sony_block(2000, 100, 3, 0, 1);
  const auto px = decode_sony_block(blk.data(), doubling);
  EXPECT_EQ(px[0], 200);
  EXPECT_EQ(px[3], 4000);
  EXPECT_EQ(px[1], 2 * (100 + (1 << 4)));  // a range of 1900 shifts the deltas by 4

  // A 32 x 2 compressed ARW: block A fills the even columns, block B the odd ones.
  TiffBuilder t(true);
  std::vector<uint8_t> data;
  for (int row = 0; row < 2; ++row) {
    const auto a = sony_block(300, 100, 1, 0, 2), b = sony_block(900, 500, 2, 3, 1);
    data.insert(data.end(), a.begin(), a.end());
    data.insert(data.end(), b.begin(), b.end());
  }
  const uint32_t at = t.blob(data);
  // Each sample takes one byte on average, so 32 x 2 pixels are 64 bytes. The curve is the
  // doubling one again.
  const uint32_t raw = t.ifd({t.longs(256, {32}), t.longs(257, {2}), t.shorts(258, {12}), t.shorts(259, {32767}),
                              t.shorts(262, {32803}), t.longs(273, {at}), t.longs(279, {64}), t.shorts(0x7000, {2}),
                              t.shorts(0x7010, {16384, 16384, 16384, 16384}), t.shorts(33421, {2, 2}),
                              t.bytes(33422, {0, 1, 1, 2})});
  const auto file = t.finish(t.ifd({t.ascii(271, "SONY"), t.longs(330, {raw})}));
  const auto img = decode_camera_raw(file, RawLimits{});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->samples[0], 200);   // A's min
  EXPECT_EQ(img->samples[2], 600);   // A's max
  // Block B's pixel i lands in column 2i + 1, so its minimum at index 3 is in column 7 and 500
  // doubles to 1000.
  EXPECT_EQ(img->samples[7], 1000);  // B's min at index 3
  EXPECT_EQ(img->samples[5], 1800);  // B's max at index 2
}

// Whole rows of random block pairs, with random tone curves, against the block decoder one block at a
// time: the row path (vectorised where the processor allows) must give the same samples bit for bit.
TEST(SonyCompressed, RowsDecodeAsTheirBlocks) {
  uint64_t x = 0x2545F4914F6CDD1Dull;
  const auto next = [&x] {
    return x = x * 6364136223846793005ull + 1442695040888963407ull, uint32_t(x >> 33);
  };
  // The sizes run from a single pair of blocks to 188 pairs in a row, so both very short and long
  // rows are covered.
  const struct { uint32_t w, h; } sizes[] = {{32, 1}, {64, 3}, {96, 2}, {6016, 2}};
  for (const auto& size : sizes) {
    std::vector<uint32_t> curve = {next() % 16385, next() % 16385, next() % 16385, next() % 16385};
    // Sorted because sony_tone_table refuses points that fall.
    std::sort(curve.begin(), curve.end());
    const auto table = sony_tone_table(curve);
    ASSERT_TRUE(table);
    std::vector<uint8_t> data(size_t{size.w} * size.h);
    // One byte per sample, so any random bytes form valid blocks. The loop after this steps by 48
    // bytes, or three blocks, which makes the altered blocks alternate between the even-column and
    // odd-column half of a pair.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(next());
    // A few blocks whose maximum and minimum share a place.
    for (size_t i = 0; i < data.size(); i += 48)
      data[i + 3] = uint8_t((data[i + 3] & 0xC3) | ((data[i + 2] >> 6 | (data[i + 3] & 3) << 2) << 2));
    TiffBuilder t(true);
    const uint32_t at = t.blob(data);
    const uint32_t raw =
        t.ifd({t.longs(256, {size.w}), t.longs(257, {size.h}), t.shorts(258, {12}), t.shorts(259, {32767}),
               t.shorts(262, {32803}), t.longs(273, {at}), t.longs(279, {uint32_t(data.size())}),
               t.shorts(0x7000, {2}), t.shorts(0x7010, curve), t.shorts(33421, {2, 2}),
               t.bytes(33422, {0, 1, 1, 2})});
    const auto file = t.finish(t.ifd({t.ascii(271, "SONY"), t.longs(330, {raw})}));
    const TiffReader reader = *open_tiff(file);
    // Entry 1 of the chain is the raw child directory. Calling this decoder directly keeps the
    // rest of the driver out of the comparison.
    const auto got = decode_sony_compressed(reader, read_ifd_chain(reader)[1], RawLimits{});
    ASSERT_TRUE(got) << got.error().text;
    ASSERT_EQ(got->samples.size(), data.size());
    for (uint64_t y = 0; y < size.h; ++y)
      for (uint64_t k = 0; k < size.w / 32; ++k) {
        // A pair of blocks is 32 bytes for 32 columns, so byte offsets and sample offsets in a row
        // are the same number.
        const uint8_t* pair = data.data() + y * size.w + 32 * k;
        // The reference is the single-block decoder, itself compared with the bit stream in an
        // earlier test, so a mismatch here points to the row path.
        const auto a = decode_sony_block(pair, *table), b = decode_sony_block(pair + 16, *table);
        for (size_t i = 0; i < 16; ++i) {
          ASSERT_EQ(got->samples[y * size.w + 32 * k + 2 * i], a[i])
              << size.w << " row " << y << " pair " << k << " pixel " << i;
          ASSERT_EQ(got->samples[y * size.w + 32 * k + 2 * i + 1], b[i])
              << size.w << " row " << y << " pair " << k << " pixel " << i;
        }
      }
  }
}

}  // namespace
}  // namespace qv::raw::decode_test
