// Which kept block a rebuilt block replaces: candidate order over list order, keys kept, appends.
#include "io/psd/kept_blocks.hpp"

#include <gtest/gtest.h>

#include "io/psd/fill_descriptors.hpp"
#include "psd/descriptor.hpp"

namespace qv::io::psd_kept_blocks_test {
namespace {

// Order is priority: a block whose key comes earlier here wins even when a later key sits nearer
// the front of the kept list. The expected indexes below depend on it.
constexpr std::string_view kSmart[] = {"SoLd", "PlLd", "SoLE"};

// `key` must hold at least four characters, since four are copied unconditionally. The single
// payload byte lets keys_of() show which block was overwritten.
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
  // With SoLE1, luni2, SoLd3 the answer is index 2, because SoLd outranks SoLE. A lone SoLE keeps
  // its key and only its data becomes 9. Of two PlLd blocks the first is replaced, and an empty
  // list gains a block under the first candidate key.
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
    // The lookup has to be checked before the upsert, which changes the list being searched.
    EXPECT_EQ(find_kept_block(c.kept, kSmart), c.found);
    upsert_kept_block(c.kept, kSmart, data);
    EXPECT_EQ(keys_of(c.kept), c.after);
  }
  // The block holds its own copy: the caller's buffer is not shared into the document.
  std::vector<doc::PsdBlock> kept;
  upsert_kept_block(kept, kSmart, data);
  EXPECT_NE(kept[0].data.get(), data.get());
  // `cases` is still alive here, so a count of 1 also shows that the upserts in the loop kept no
  // reference to the buffer.
  EXPECT_EQ(data.use_count(), 1);
}

doc::PsdBlock fill_block(const vector::Fill& fill) {
  const auto built = fill_to_descriptor(fill);
  doc::PsdBlock b;
  std::copy_n(built.key.begin(), 4, b.key.begin());
  b.data = std::make_shared<const std::vector<uint8_t>>(psd::write_versioned_descriptor(built.descriptor, 16));
  return b;
}

TEST(PsdKeptBlocks, FillBlocksStayWhileTheyReadAsTheFill) {
  const vector::Fill red = vector::Fill::Solid{{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}};
  vector::Fill::Gradient g;
  g.stops = {{0.0f, {raster::ColorMode::Rgb, {0, 0, 0, 0}, 1}}, {1.0f, {raster::ColorMode::Rgb, {1, 1, 1, 0}, 1}}};
  const vector::Fill gradient = g;
  const vector::Fill pattern = vector::Fill::Pattern{"P", 1, "id-1"};
  // One byte is too short for a versioned descriptor, so this block has a fill key but cannot be
  // read as a fill.
  doc::PsdBlock broken_gradient = block("GdFl", 0);

  // A kept block that reads as the wanted fill leaves the list untouched, even beside an
  // unreadable GdFl or a differing PtFl. Without a match, the stale SoCo is dropped, unrelated
  // keys keep their order, and the new block goes to `added`.
  struct Case {
    std::vector<doc::PsdBlock> kept;
    vector::Fill fill;
    std::string kept_after;  // keys of the kept list afterwards
    std::string added;       // key of the added block, empty when none
  } cases[] = {
      {{broken_gradient, fill_block(gradient)}, gradient, "GdFl GdFl ", ""},
      {{block("luni", 1), fill_block(red), block("lnsr", 2)}, gradient, "luni lnsr ", "GdFl"},
      {{fill_block(pattern), fill_block(red)}, red, "PtFl SoCo ", ""},
      {{block("luni", 1)}, pattern, "luni ", "PtFl"},
  };
  for (auto& c : cases) {
    std::vector<doc::PsdBlock> added;
    write_fill_block(c.kept, added, c.fill);
    std::string keys;
    for (const auto& b : c.kept) keys += std::string(b.key.data(), 4) + " ";
    EXPECT_EQ(keys, c.kept_after);
    ASSERT_EQ(added.size(), c.added.empty() ? 0u : 1u);
    if (c.added.empty()) continue;
    EXPECT_EQ(std::string(added[0].key.data(), 4), c.added);
    // The descriptor version, 16, leads the data as a big-endian 32-bit number.
    EXPECT_EQ((std::vector<uint8_t>(added[0].data->begin(), added[0].data->begin() + 4)),
              (std::vector<uint8_t>{0, 0, 0, 16}));
    EXPECT_EQ(read_block_descriptor(c.added, *added[0].data), c.fill);
  }
}

}  // namespace
}  // namespace qv::io::psd_kept_blocks_test
