// Which kept block a rebuilt block replaces: candidate order over list order, keys kept, appends.
#include "io/psd_kept_blocks.hpp"

#include <gtest/gtest.h>

namespace qv::io {
namespace {

constexpr std::string_view kSmart[] = {"SoLd", "PlLd", "SoLE"};

doc::PsdBlock block(std::string_view key, uint8_t byte) {
  doc::PsdBlock b;
  std::copy_n(key.begin(), 4, b.key.begin());
  b.data = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{byte});
  return b;
}

std::string keys_of(const std::vector<doc::PsdBlock>& blocks) {
  std::string out;
  for (const auto& b : blocks) out += std::string(b.key.data(), 4) + std::to_string((*b.data)[0]) + " ";
  return out;
}

TEST(PsdKeptBlocks, CandidateOrderDecides) {
  const auto data = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{9});
  struct Case {
    std::vector<doc::PsdBlock> kept;
    std::optional<size_t> found;
    std::string after;
  } cases[] = {
      {{}, std::nullopt, "SoLd9 "},
      {{block("SoLE", 1), block("luni", 2), block("SoLd", 3)}, 2, "SoLE1 luni2 SoLd9 "},
      {{block("SoLE", 1)}, 0, "SoLE9 "},
      {{block("luni", 1), block("PlLd", 2), block("PlLd", 3)}, 1, "luni1 PlLd9 PlLd3 "},
  };
  for (auto& c : cases) {
    EXPECT_EQ(find_kept_block(c.kept, kSmart), c.found);
    upsert_kept_block(c.kept, kSmart, data);
    EXPECT_EQ(keys_of(c.kept), c.after);
  }
  // The block holds its own copy: the caller's buffer is not shared into the document.
  std::vector<doc::PsdBlock> kept;
  upsert_kept_block(kept, kSmart, data);
  EXPECT_NE(kept[0].data.get(), data.get());
  EXPECT_EQ(data.use_count(), 1);
}

}  // namespace
}  // namespace qv::io
