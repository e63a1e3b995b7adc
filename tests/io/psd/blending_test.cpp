/*
 * Checks that blend ranges and channel restrictions convert correctly between raw bytes and
 * document values. Blend ranges are runs of eight-byte records, and restrictions are a list of
 * big-endian 32-bit indices that stand for the bits of a mask. Inputs and expected outputs are
 * joined from the same two sample records, which holds import and export to one layout.
 */
#include "io/psd/blending.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qv::io::psd_blending_test {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kNeutral{0, 0, 255, 255, 0, 0, 255, 255};
const Bytes kRestricting{10, 20, 200, 230, 0, 5, 250, 255};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The decoded form of kRestricting: its first four bytes fill the first pair of ranges and its
// last four the second.
const doc::BlendIfChannel kRestrictingEntry{{{10, 20}, {200, 230}}, {{0, 5}, {250, 255}}};

TEST(PsdBlendRanges, ImportTrimsOnlyTrailingNeutralRecords) {
  struct Case {
    const char* what;
    Bytes bytes;
    size_t records;
  };
  const Case cases[] = {
      {"trailing neutral trimmed", join({kRestricting, kNeutral, kNeutral}), 1},
      {"all neutral is no Blend If", join({kNeutral, kNeutral}), 0},
      {"short tail dropped", join({kRestricting, kRestricting, Bytes{1, 2, 3, 4}}), 2},
      {"neutral in the middle kept", join({kNeutral, kRestricting, kNeutral}), 2},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::BlendIf got = blend_ranges_from_bytes(c.bytes);
    ASSERT_EQ(got.ranges.size(), c.records);
    if (c.records > 0) {
      EXPECT_EQ(got.ranges.back(), kRestrictingEntry);
    }
  }
  // A leading neutral record has to stay, because dropping it would move the restricting entry to
  // an earlier position.
  EXPECT_EQ(blend_ranges_from_bytes(join({kNeutral, kRestricting})).ranges.front(), doc::BlendIfChannel{});
}

TEST(PsdBlendRanges, ExportCoversEveryChannel) {
  // One record more than the channel count is written, so 3 channels give four records.
  EXPECT_EQ(blend_ranges_to_bytes({}, 3), join({kNeutral, kNeutral, kNeutral, kNeutral}));
  EXPECT_EQ(blend_ranges_to_bytes({{doc::BlendIfChannel{}}}, 1), join({kNeutral, kNeutral}));
  EXPECT_EQ(blend_ranges_to_bytes({{kRestrictingEntry}}, 3),
            join({kRestricting, kNeutral, kNeutral, kNeutral}));
  const doc::BlendIf longer{{kRestrictingEntry, kRestrictingEntry, kRestrictingEntry}};
  // A list longer than the channel count needs is written whole: one channel asks for two records,
  // but all three entries are kept.
  EXPECT_EQ(blend_ranges_to_bytes(longer, 1), join({kRestricting, kRestricting, kRestricting}));
  // What export writes, import reads back to the same list.
  const doc::BlendIf gap{{doc::BlendIfChannel{}, kRestrictingEntry}};
  EXPECT_EQ(blend_ranges_from_bytes(blend_ranges_to_bytes(gap, 3)), gap);
}

TEST(PsdChannelRestrictions, WritesAscendingIndicesAndReadsThemBack) {
  EXPECT_FALSE(channel_restrictions_bytes(0));
  // Bits 0 and 2 become the indices 0 and 2, four bytes each. A zero mask above gives no bytes at
  // all, not an empty list.
  EXPECT_EQ(channel_restrictions_bytes(0b101), (Bytes{0, 0, 0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(channel_restrictions_bytes(0x80000000u), (Bytes{0, 0, 0, 31}));
  for (const uint32_t mask : {0x1u, 0x6u, 0x80000001u, 0xFFFFFFFFu})
    EXPECT_EQ(channel_restrictions_from_bytes(*channel_restrictions_bytes(mask)), mask);
  // An index past 31 names no channel; a short tail is no index.
  EXPECT_EQ(channel_restrictions_from_bytes(Bytes{0, 0, 0, 40, 0, 0, 0, 1, 0, 0}), 0x2u);
}

}  // namespace
}  // namespace qv::io::psd_blending_test
