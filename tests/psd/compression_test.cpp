// Channel compression: PackBits rows, exact inflation, prediction, size limits, the merged image check.
#include "psd/compression.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <span>

#include "psd_fixture.hpp"

namespace qv::psd::compression_test {
namespace {

using test::plane_bytes;
using test::share;

std::vector<uint8_t> zlib_of(const std::vector<uint8_t>& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6);
  out.resize(n);
  return out;
}

TEST(PsdPackBits, EncodesRunsAndLiterals) {
  struct Case {
    std::vector<uint8_t> row, coded;
  } cases[] = {
      {{'A', 'A', 'B', 'C', 'D'}, {0xFF, 'A', 0x02, 'B', 'C', 'D'}},
      {{'A', 'B', 'B', 'C', 'D'}, {0x04, 'A', 'B', 'B', 'C', 'D'}},
      {{'A'}, {0x00, 'A'}},
      {{}, {}},
      {std::vector<uint8_t>(130, 7), {0x81, 7, 0xFF, 7}},
      {{'A', 'B', 'C', 'C', 'C'}, {0x01, 'A', 'B', 0xFE, 'C'}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    packbits_encode_row(c.row, out);
    EXPECT_EQ(out, c.coded);
    std::vector<uint8_t> back(c.row.size());
    ASSERT_TRUE(packbits_decode_row(out, back).has_value());
    EXPECT_EQ(back, c.row);
  }
}

// The plain byte-at-a-time coder the fast one must match byte for byte: a run of 2 to 128 equal bytes,
// else a literal of up to 128 bytes that stops before three equal bytes.
std::vector<uint8_t> reference_packbits(std::span<const uint8_t> row) {
  std::vector<uint8_t> out;
  const size_t n = row.size();
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (run < 128 && i + run < n && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(1 - int(run)));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t len = 1;
    while (len < 128 && i + len < n &&
           !(i + len + 2 < n && row[i + len] == row[i + len + 1] && row[i + len] == row[i + len + 2]))
      ++len;
    out.push_back(uint8_t(len - 1));
    out.insert(out.end(), row.begin() + ptrdiff_t(i), row.begin() + ptrdiff_t(i + len));
    i += len;
  }
  return out;
}

// Rows made of runs and literals whose lengths sit near the 128-byte limits and the 16-byte vector
// width, with pairs and triples inside literals, of lengths that end anywhere in a vector.
TEST(PsdPackBits, FastCoderMatchesReferenceOnRandomRows) {
  std::mt19937 rng(1234);
  const size_t lengths[] = {1, 2, 3, 15, 16, 17, 18, 19, 31, 32, 33, 126, 127, 128, 129, 130, 131, 255, 256, 257};
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<uint8_t> row;
    const size_t target = trial < 300 ? size_t(trial) : 1 + pick(1200);
    const int alphabet = 2 + int(pick(255));
    while (row.size() < target) {
      const size_t len = pick(3) == 0 ? 1 + pick(300) : lengths[pick(std::size(lengths))];
      switch (pick(4)) {
        case 0: row.insert(row.end(), len, uint8_t(rng() % alphabet)); break;   // a run
        case 1:                                                                   // a pair or triple
          row.insert(row.end(), 2 + pick(2), uint8_t(rng() % alphabet));
          break;
        default:  // noise, which makes pairs and triples by chance when the alphabet is small
          for (size_t k = 0; k < len; ++k) row.push_back(uint8_t(rng() % alphabet));
      }
    }
    row.resize(target);
    std::vector<uint8_t> out{0xAB};  // the coder appends
    packbits_encode_row(row, out);
    const auto expected = reference_packbits(row);
    ASSERT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end()), expected) << "trial " << trial;
    ASSERT_LE(expected.size(), packbits_bound(row.size()));
    std::vector<uint8_t> back(row.size());
    ASSERT_TRUE(packbits_decode_row(expected, back).has_value());
    ASSERT_EQ(back, row);
  }
}

TEST(PsdPackBits, DecodeFailuresAndTolerances) {
  struct Case {
    std::vector<uint8_t> in;
    size_t row;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {{}, 1, "PackBits row ended early"},
      {{0x02, 'a'}, 3, "PackBits literal truncated"},
      {{0x02, 'a', 'b', 'c'}, 2, "PackBits literal overflows row"},
      {{0xFE}, 3, "PackBits run truncated"},
      {{0xFE, 'a'}, 2, "PackBits run overflows row"},
      {{0x80, 0xFF, 'a'}, 2, nullptr},             // 128 is a no-op
      {{0x00, 'a', 0x00, 'b', 0x7F}, 2, nullptr},  // bytes after a full row are ignored
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(c.row);
    auto r = packbits_decode_row(c.in, out);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.error;
      EXPECT_EQ(r.error(), PsdError::decompression(c.error));
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
}

TEST(PsdCompression, EveryMethodRoundTripsAtEveryDepth) {
  const CompressionKind kinds[] = {CompressionKind::Raw, CompressionKind::Rle, CompressionKind::Zip,
                                   CompressionKind::ZipPrediction};
  for (uint16_t depth : {1, 8, 16, 32})
    for (bool wide : {false, true})
      for (auto kind : kinds)
        for (uint64_t width : {0, 1, 13, 300}) {
          const ChannelLayout layout{2, width, 5, depth, wide};
          const auto raw = plane_bytes(*decoded_size(layout), depth + uint32_t(width));
          auto enc = encode_channel_data(Compression::of(kind), raw, layout);
          ASSERT_TRUE(enc.has_value()) << enc.error().text();
          auto dec = decode_channel_data(Compression::of(kind), *enc, layout);
          ASSERT_TRUE(dec.has_value()) << dec.error().text() << " depth " << depth << " width " << width;
          EXPECT_EQ(*dec, raw) << int(kind) << " depth " << depth << " width " << width;
        }
}

TEST(PsdCompression, SizeLimitsAndLayoutChecks) {
  EXPECT_EQ(*decoded_size({1, 1u << 16, 1u << 15, 8, false}), MAX_DECODED_BYTES);
  EXPECT_EQ(decoded_size({1, (1u << 16) + 1, 1u << 15, 8, false}).error().text(),
            "limit exceeded: decoded channel data exceeds MAX_DECODED_BYTES");
  EXPECT_EQ(decoded_size({UINT64_MAX, 2, 2, 8, false}).error().text(),
            "limit exceeded: decoded size overflow");
  EXPECT_EQ(decoded_size({1, UINT64_MAX, 1, 16, false}).error().text(),
            "limit exceeded: decoded size overflow");
  // Height 0: nothing to decode, not even a row table.
  for (uint16_t code = 0; code < 4; ++code)
    EXPECT_TRUE(decode_channel_data(Compression::from_code(code), {}, {1, 10, 0, 8, false})->empty());
  // Width 0 still needs the RLE row table.
  EXPECT_EQ(decode_channel_data(Compression::of(CompressionKind::Rle), std::vector<uint8_t>{0, 0},
                                {1, 0, 2, 8, false})
                .error(),
            PsdError::eof(0, 2));
  const ChannelLayout layout{1, 4, 2, 8, false};
  for (size_t n : {7, 9}) {
    auto e = encode_channel_data(Compression::of(CompressionKind::Raw), std::vector<uint8_t>(n), layout);
    EXPECT_EQ(e.error().text(),
              fmt::format("invalid data: decoded buffer has {} bytes, layout requires 8", n));
  }
  EXPECT_EQ(decode_channel_data(Compression::from_code(7), {}, layout).error().text(),
            "unsupported: compression method 7");
  EXPECT_EQ(
      decode_channel_data(Compression::of(CompressionKind::Raw), std::vector<uint8_t>(5), layout).error(),
      PsdError::eof(5, 3));
}

TEST(PsdCompression, RleRefusesImpossibleSizesBeforeDecoding) {
  // 4 rows of 1000 bytes cannot come from 8 bytes of row data.
  std::vector<uint8_t> data{0, 2, 0, 2, 0, 2, 0, 2, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  auto r = decode_channel_data(Compression::of(CompressionKind::Rle), data, {1, 1000, 4, 8, false});
  EXPECT_EQ(r.error().text(), "decompression failed: RLE data too short for declared size");
  // A row count running past the data.
  std::vector<uint8_t> cut{0, 9, 0xFF, 1};
  EXPECT_EQ(decode_channel_data(Compression::of(CompressionKind::Rle), cut, {1, 2, 1, 8, false}).error(),
            PsdError::eof(2, 7));
  // A count of 0 for a non-empty row.
  std::vector<uint8_t> zero{0, 0, 0xFF, 1};
  EXPECT_EQ(
      decode_channel_data(Compression::of(CompressionKind::Rle), zero, {1, 2, 1, 8, false}).error().text(),
      "decompression failed: PackBits row ended early");
}

TEST(PsdCompression, InflateProducesExactlyTheExpectedBytes) {
  const auto raw = plane_bytes(5000, 3);
  const auto z = zlib_of(raw);
  auto fewer = inflate_exact(z, 1000);
  ASSERT_TRUE(fewer.has_value());
  EXPECT_EQ(*fewer, std::vector<uint8_t>(raw.begin(), raw.begin() + 1000));
  EXPECT_EQ(inflate_exact(z, 6000).error().text(),
            "decompression failed: zlib stream produced 5000 of 6000 bytes");
  const std::vector<uint8_t> cut(z.begin(), z.begin() + long(z.size() / 2));
  EXPECT_EQ(inflate_exact(cut, 5000).error().text(), "decompression failed: incomplete deflate stream");
  std::vector<uint8_t> bad = z;
  bad[0] = 0x00;
  EXPECT_EQ(inflate_exact(bad, 5000).error().text(), "decompression failed: corrupt deflate stream");
  EXPECT_TRUE(inflate_exact(bad, 0)->empty());
  // Our level-6 stream is one zlib can read.
  const auto ours = deflate_zlib(raw);
  std::vector<uint8_t> back(raw.size());
  uLongf n = uLongf(back.size());
  ASSERT_EQ(uncompress(back.data(), &n, ours.data(), uLong(ours.size())), Z_OK);
  EXPECT_EQ(back, raw);
}

TEST(PsdCompression, PredictionCodesSamplesOfEachDepth) {
  // 16-bit deltas wrap: 0x0001 then the delta 0xFFFF is 0x0000.
  std::vector<uint8_t> row16{0x00, 0x01, 0xFF, 0xFF};
  ASSERT_TRUE(undo_prediction(row16, {1, 2, 1, 16, false}).has_value());
  EXPECT_EQ(row16, (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00}));
  // 32-bit samples are split into byte planes before the byte deltas.
  std::vector<uint8_t> row32{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  ASSERT_TRUE(apply_prediction(row32, {1, 2, 1, 32, false}).has_value());
  std::vector<uint8_t> planes{0x11, 0x55, 0x22, 0x66, 0x33, 0x77, 0x44, 0x88};
  for (size_t i = planes.size(); i-- > 1;) planes[i] = uint8_t(planes[i] - planes[i - 1]);
  EXPECT_EQ(row32, planes);
  // Depths without a coding fail both ways, unless there is no whole row.
  for (uint16_t depth : {2, 4}) {
    std::vector<uint8_t> some(8);
    const std::string text = fmt::format("unsupported: prediction for depth {}", depth);
    EXPECT_EQ(apply_prediction(some, {1, 8, 1, depth, false}).error().text(), text);
    EXPECT_EQ(undo_prediction(some, {1, 8, 1, depth, false}).error().text(), text);
    EXPECT_EQ(
        encode_channel_data(Compression::of(CompressionKind::ZipPrediction), some, {1, 8, 1, depth, false})
            .error()
            .text(),
        text);
    EXPECT_TRUE(
        encode_channel_data(Compression::of(CompressionKind::ZipPrediction), {}, {1, 8, 0, depth, false})
            .has_value());
  }
}

// Merged image data after a 2-byte compression code.
PsdResult<MergedImage> merged(uint16_t code, const std::vector<uint8_t>& data, uint32_t w, uint32_t h,
                              uint16_t channels = 1, uint16_t depth = 8) {
  std::vector<uint8_t> all{uint8_t(code >> 8), uint8_t(code)};
  all.insert(all.end(), data.begin(), data.end());
  auto buf = share(all);
  PsdCursor c = cursor_over(buf);
  auto r = read_merged_image_data(c, h, w, channels, depth, false);
  if (r) {
    EXPECT_EQ(c.remaining(), 0u);
  }
  return r;
}

TEST(PsdCompression, MergedImageIsCheckedAndKeptWhole) {
  EXPECT_EQ(merged(0, std::vector<uint8_t>(5), 3, 2).error(), PsdError::eof(5, 1));
  auto longer = merged(0, std::vector<uint8_t>(9), 3, 2);
  ASSERT_TRUE(longer.has_value());
  EXPECT_EQ(longer->data.size(), 9u);
  EXPECT_EQ(merged(1, {0, 2, 0}, 2, 2).error(), PsdError::eof(0, 1));
  EXPECT_EQ(merged(1, {0, 2, 0, 2, 0xFF, 1}, 2, 2).error(), PsdError::eof(6, 2));
  EXPECT_EQ(merged(9, {1, 2}, 2, 2)->compression, Compression::from_code(9));
  EXPECT_EQ(merged(2, zlib_of(plane_bytes(5, 1)), 3, 2).error().text(),
            "decompression failed: zlib stream produced 5 of 6 bytes");
  EXPECT_TRUE(merged(2, zlib_of(plane_bytes(600, 1)), 3, 2).has_value());
  // A header declaring far more than any decoder accepts: the check stops counting at the decoder's limit
  // instead of inflating everything a small file holds.
  auto counted = count_inflated(zlib_of(std::vector<uint8_t>(100000, 0)), 20000);
  ASSERT_TRUE(counted.has_value());
  EXPECT_GT(*counted, 20000u);
  EXPECT_LE(*counted, 20000u + 8192u);
}

TEST(PsdCompression, ChannelsWithoutDataAndFilterPlanes) {
  EXPECT_TRUE(decode_channel_plane({}, std::nullopt, 0, 5, 8, false)->empty());
  EXPECT_EQ(decode_channel_plane({}, std::nullopt, 2, 5, 8, false).error().text(),
            "invalid data: channel has no data");
  // Filter planes use 4-byte row counts in PSD files too.
  const ChannelLayout wide{1, 64, 2, 8, true};
  const auto raw = plane_bytes(128, 4);
  auto enc = encode_channel_data(Compression::of(CompressionKind::Rle), raw, wide);
  EXPECT_EQ(*decode_filter_effects_plane(*enc, Compression::of(CompressionKind::Rle), 64, 2, 8), raw);
  EXPECT_EQ(
      decode_filter_effects_plane(std::vector<uint8_t>(3), Compression::of(CompressionKind::Rle), 100, 2, 8)
          .error()
          .text(),
      "invalid data: filter effects: plane larger than its data can hold");
}

}  // namespace
}  // namespace qv::psd::compression_test
