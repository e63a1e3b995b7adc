// Parallel decoding of stored brush tips keeps each entry's outcome in input order.
#include "paint/brush_tip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace qv::paint::brush_tip_test {
namespace {

// What the test's own decoder reports for a payload: its length and first byte. Both follow from
// the entry's index, so a result in the wrong slot shows up.
struct Tip {
  size_t size = 0;
  uint8_t first = 0;
};

base::expected<Tip, std::string> decode(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2) return base::unexpected(std::string("short payload"));
  return Tip{bytes.size(), bytes[0]};
}

TEST(DecodeStoredTips, KeepsOrderAndPassesErrorsOn) {
  std::vector<TipReadResult> reads;
  // Entry i is i + 2 bytes of value i: entry 0 is two zeros, just long enough for decode, and
  // entry 39 is 41 bytes of 39.
  for (uint8_t i = 0; i < 40; ++i) reads.emplace_back(std::vector<uint8_t>(size_t{i} + 2, i));
  // Entry 7 has no bytes to decode, so its read error must come out unchanged. Entry 20 was read
  // but is one byte short, so the error must be the decoder's own.
  reads[7] = base::unexpected(std::string(kTipFileMissing));
  reads[20] = std::vector<uint8_t>{1};  // corrupt
  const auto out = decode_stored_tips(reads, decode);
  ASSERT_EQ(out.size(), 40u);
  for (size_t i = 0; i < out.size(); ++i) {
    if (i == 7) {
      EXPECT_EQ(out[i].error(), "file missing");
    } else if (i == 20) {
      EXPECT_EQ(out[i].error(), "short payload");
    } else {
      ASSERT_TRUE(out[i]) << i;
      EXPECT_EQ(out[i]->first, i);
      EXPECT_EQ(out[i]->size, i + 2);
    }
  }
  EXPECT_TRUE(decode_stored_tips(std::span<const TipReadResult>(), decode).empty());
}

// A tip file as the store writes one: header, then a level-1 zlib stream fed 4096 samples at a time.
// `samples_override` replaces the sample bytes (for streams that disagree with the header).
std::vector<uint8_t> tip_file(uint8_t depth, uint32_t w, uint32_t h, const std::vector<uint16_t>& samples,
                              const std::vector<uint8_t>* samples_override = nullptr) {
  std::vector<uint8_t> raw;
  for (uint16_t v : samples) {
    if (depth == 8) {
      // Undoes the widening of a byte to 16 bits by 257: 9509 / 257 = 37. Other values lose their
      // remainder, so an 8-bit round trip needs multiples of 257.
      raw.push_back(static_cast<uint8_t>(v / 257));
    } else {
      raw.push_back(static_cast<uint8_t>(v & 0xff));
      raw.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  if (samples_override) raw = *samples_override;
  // Six magic bytes, the depth byte, then width and height as four bytes each, lowest first: 15
  // bytes ahead of the stream.
  std::vector<uint8_t> out = {'Q', 'V', 'T', 'I', 'P', '1', depth};
  for (uint32_t v : {w, h})
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 1), Z_OK);
  const size_t block = 4096 * (depth / 8);
  std::vector<uint8_t> chunk(1 << 16);
  size_t pos = 0;
  int flush = Z_NO_FLUSH;
  // The body runs at least once, so empty samples still get their Z_FINISH call and a complete
  // stream. The 12600 bytes of a 70 x 90 16-bit tip go in as 8192, then 4408 with Z_FINISH.
  do {
    const size_t n = std::min(block, raw.size() - pos);
    z.next_in = raw.data() + pos;
    z.avail_in = static_cast<uInt>(n);
    pos += n;
    flush = pos == raw.size() ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means deflate may hold more, so it is called again until it leaves
    // room. By then it has taken all of its input and next_in can move on.
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

TEST(DecodeBrushTip, ReadsEightAndSixteenBitFiles) {
  // 70 x 90 is more than one 4096-sample block of the writer.
  std::vector<uint16_t> grey(70 * 90), fine(70 * 90);
  for (size_t i = 0; i < grey.size(); ++i) {
    grey[i] = static_cast<uint16_t>((i * 37 % 256) * 257);
    // i = 1 gives 40503, or 0x9E37. Its two bytes differ, so reading them in the wrong order would
    // fail the comparison.
    fine[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
  }
  const auto eight = decode_brush_tip(tip_file(8, 70, 90, grey));
  ASSERT_TRUE(eight) << eight.error();
  EXPECT_EQ(*eight, (GrayTile{70, 90, grey}));
  const auto sixteen = decode_brush_tip(tip_file(16, 70, 90, fine));
  ASSERT_TRUE(sixteen) << sixteen.error();
  EXPECT_EQ(*sixteen, (GrayTile{70, 90, fine}));
  const auto one = decode_brush_tip(tip_file(16, 1, 1, {65535}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->data, std::vector<uint16_t>{65535});
}

TEST(DecodeBrushTip, RefusesWhatTheHeaderDoesNotHold) {
  const std::vector<uint16_t> four(4, 1000);
  std::vector<uint8_t> good = tip_file(16, 2, 2, four);
  std::vector<uint8_t> bad_magic = good;
  bad_magic[5] = '2';
  const std::vector<uint8_t> short_header(good.begin(), good.begin() + 14);
  // The three bytes cut off belong to the four-byte checksum that ends a zlib stream, so the
  // samples are whole and only the end is missing.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> corrupt = good;
  corrupt[kTipHeaderBytes + 2] ^= 0xff;
  // A 2 x 2 tile of 16-bit samples needs eight bytes, so these miss it by one on either side.
  const std::vector<uint8_t> nine_bytes(9, 7), seven_bytes(7, 7);
  // A header that claims the largest side on both axes, over a tiny stream: refused before any output
  // is allocated.
  std::vector<uint8_t> huge = tip_file(8, 16384, 4097, {}, &seven_bytes);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  // Depth and size errors are expected even where the stream would not fit either, so the header
  // is judged first. In the 16384 x 4097 case neither side passes 16384; the product, 67125248
  // samples, is what is refused.
  const Case cases[] = {
      {"empty", {}, "not a brush tip file"},
      {"short header", short_header, "not a brush tip file"},
      {"wrong magic", bad_magic, "not a brush tip file"},
      {"depth 12", tip_file(12, 2, 2, {}, &nine_bytes), "unsupported brush tip depth: 12 bits"},
      {"zero width", tip_file(8, 0, 5, {}, &seven_bytes), "brush tip size out of range: 0 x 5"},
      {"side over 16384", tip_file(8, 16385, 1, {}, &seven_bytes), "brush tip size out of range: 16385 x 1"},
      {"too many samples", huge, "brush tip size out of range: 16384 x 4097"},
      {"stream too short for the size", tip_file(16, 2, 2, {}, &seven_bytes),
       "brush tip samples are corrupt"},
      {"stream too long for the size", tip_file(16, 2, 2, {}, &nine_bytes), "brush tip samples are corrupt"},
      {"truncated stream", truncated, "brush tip samples are corrupt"},
      {"bytes after the stream", trailing, "brush tip samples are corrupt"},
      {"corrupt stream", corrupt, "brush tip samples are corrupt"},
  };
  ASSERT_TRUE(decode_brush_tip(good));
  for (const Case& c : cases) {
    const auto r = decode_brush_tip(c.bytes);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(DecodeStoredTips, DecodesTipFilesAndKeepsEachOutcome) {
  // Entry i holds i, i + 1 and i + 2, so each decoded tile identifies its slot. Entry 9 was read
  // without error but is too short for a header.
  std::vector<TipReadResult> reads;
  for (uint16_t i = 0; i < 12; ++i)
    reads.emplace_back(tip_file(16, 3, 1, {i, uint16_t(i + 1), uint16_t(i + 2)}));
  reads[4] = base::unexpected(std::string(kTipFileMissing));
  reads[9] = std::vector<uint8_t>{'Q', 'V'};
  const auto out = decode_stored_tips(reads);
  ASSERT_EQ(out.size(), reads.size());
  for (uint16_t i = 0; i < out.size(); ++i) {
    if (i == 4) {
      EXPECT_EQ(out[i].error(), "file missing");
    } else if (i == 9) {
      EXPECT_EQ(out[i].error(), "not a brush tip file");
    } else {
      ASSERT_TRUE(out[i]) << i;
      EXPECT_EQ(out[i]->data, (std::vector<uint16_t>{i, uint16_t(i + 1), uint16_t(i + 2)}));
    }
  }
  EXPECT_TRUE(decode_stored_tips(std::span<const TipReadResult>()).empty());
}

}  // namespace
}  // namespace qv::paint::brush_tip_test
