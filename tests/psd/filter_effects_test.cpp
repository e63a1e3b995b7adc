// Filter-effects block payloads and their planes.
#include "psd/filter_effects.hpp"

#include <gtest/gtest.h>

#include "psd_fixture.hpp"

namespace qv::psd::filter_effects_test {
namespace {

// The two entries differ in the extra plane: "abc" has one and "last" has none. Of the five slots
// (max_channels 3 plus 2), slot 0 holds raw bytes, slot 2 an empty plane with code 7, and the rest
// stay absent.
FilterEffects sample() {
  FilterEffect e;
  e.id = "abc";
  e.version = 1;
  e.rect = {0, 0, 2, 64};
  e.depth = 8;
  e.max_channels = 3;
  e.planes.resize(5);
  e.planes[0] = FilterPlane{Compression::of(CompressionKind::Raw), {1, 2, 3}};
  e.planes[2] = FilterPlane{Compression::from_code(7), {}};
  // One channel, 64 wide and 2 high at 8 bits, matches the 128 bytes encoded below. The final true
  // selects the PSB form of RLE, which the decoding in filter_effects_plane_pixels has to agree
  // with.
  const ChannelLayout wide{1, 64, 2, 8, true};
  auto rle = encode_channel_data(Compression::of(CompressionKind::Rle), test::plane_bytes(128, 4), wide);
  e.extra = std::make_pair(PsdRect{0, 0, 2, 64}, FilterPlane{Compression::of(CompressionKind::Rle), *rle});
  FilterEffect last = e;
  last.id = "last";
  last.extra.reset();
  return FilterEffects{3, {e, last}};
}

TEST(PsdFilterEffects, RoundTripAndExtraPlane) {
  const FilterEffects fx = sample();
  const auto bytes = write_filter_effects(fx);
  auto back = read_filter_effects(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, fx);
  EXPECT_EQ(write_filter_effects(*back), bytes);
  // Reading keeps plane bytes without decoding them, so code 7 survives, as does the 3-byte raw
  // plane that is far short of its rectangle's 128 samples.
  EXPECT_EQ(back->entries[0].planes[2]->compression.code, 7);
  auto pixels = filter_effects_plane_pixels(back->entries[0]);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->second, test::plane_bytes(128, 4));
  EXPECT_FALSE(filter_effects_plane_pixels(back->entries[1]).has_value());
  // An identifier longer than 255 bytes is cut.
  FilterEffects longer = fx;
  longer.entries[0].id = std::string(300, 'x');
  EXPECT_EQ(read_filter_effects(write_filter_effects(longer))->entries[0].id.size(), 255u);
}

TEST(PsdFilterEffects, MalformedPayloads) {
  auto bytes = write_filter_effects(sample());
  auto v4 = bytes;
  v4[3] = 4;
  EXPECT_EQ(read_filter_effects(v4).error().text(), "invalid data: filter effects version 4");
  auto one_zero = bytes;
  // One trailing zero is tolerated, but a single nonzero byte or a run of four zeros is an error.
  one_zero.push_back(0);
  EXPECT_TRUE(read_filter_effects(one_zero).has_value());
  auto one = bytes;
  one.push_back(1);
  EXPECT_EQ(read_filter_effects(one).error().text(),
            "invalid data: filter effects: 1 unexpected bytes after the data");
  auto four = bytes;
  four.insert(four.end(), 4, 0);
  EXPECT_EQ(read_filter_effects(four).error().text(),
            "invalid data: filter effects: 4 unexpected bytes after the data");
  // The version uses 4 bytes, which leaves 1 byte of the 8-byte length: 7 are missing at offset 4.
  EXPECT_EQ(read_filter_effects(std::vector<uint8_t>{0, 0, 0, 1, 0}).error(), PsdError::eof(4, 7));
  // Channel limits: 64 reads 66 slots, 65 fails.
  FilterEffects many{3, {sample().entries[1]}};
  many.entries[0].max_channels = 64;
  many.entries[0].planes.clear();
  auto ok = read_filter_effects(write_filter_effects(many));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->entries[0].planes.size(), 66u);
  many.entries[0].max_channels = 65;
  EXPECT_EQ(read_filter_effects(write_filter_effects(many)).error().text(),
            "limit exceeded: filter effects: too many channels");
  // An entry length covering two bytes more than the slots: named by its identifier.
  FilterEffects one_entry{3, {sample().entries[0]}};
  one_entry.entries[0].extra.reset();
  auto padded = write_filter_effects(one_entry);
  // Skips the version, the outer length, the identifier's length byte, "abc" and the entry
  // version, so it lands on the 8-byte entry length at offset 20.
  const size_t len_at = 4 + 8 + 1 + 3 + 4;
  padded[len_at + 7] += 2;
  padded.insert(padded.end() - 1, {0, 0});  // before the extra flag
  // The outer length, whose low byte is at offset 11, must grow by the same 2 bytes, or the outer
  // bounds would no longer match the data.
  padded[11] += 2;
  EXPECT_EQ(read_filter_effects(padded).error().text(),
            "invalid data: filter effects item abc: 2 unexpected bytes");
  // A plane of length 1.
  FilterEffects short_plane{3, {sample().entries[1]}};
  auto sp = write_filter_effects(short_plane);
  // The terms run up to the first slot's plane length: version, outer length, "last" with its
  // length byte, entry version, entry length, rectangle, depth, channel count and presence flag.
  // That is offset 57, with the low byte at 64.
  const size_t plane_len = 4 + 8 + 1 + 4 + 4 + 8 + 16 + 4 + 4 + 4;
  sp[plane_len + 7] = 1;
  EXPECT_EQ(read_filter_effects(sp).error().text(),
            "invalid data: filter effects: plane shorter than its compression field");
}

}  // namespace
}  // namespace qv::psd::filter_effects_test
