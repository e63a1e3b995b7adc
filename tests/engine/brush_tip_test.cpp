// Parallel decoding of stored brush tips keeps each entry's outcome in input order.
#include "engine/brush_tip.hpp"

#include <gtest/gtest.h>

namespace qv::engine {
namespace {

// Runs forty stored payloads through decode_stored_tips with a tiny decoder that returns the size
// and the first byte. A read error has to come out as it went in, a decoding error has to take the
// place of its own entry, and neither may shift the others.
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
  // Payload i has i + 2 bytes, all equal to i, so size and content both reveal a swapped entry.
  // The shortest has 2 bytes, just enough for the decoder.
  for (uint8_t i = 0; i < 40; ++i) reads.emplace_back(std::vector<uint8_t>(size_t{i} + 2, i));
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

}  // namespace
}  // namespace qv::engine
