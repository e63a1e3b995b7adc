/*
 * Edits lists of raw key-and-payload blocks: finds one by key, replaces or appends one, and swaps
 * the fill block when the fill has changed. The upsert lets the finder choose its target, while
 * the fill writer compares decoded fills, so a kept block with different bytes but the same
 * meaning survives.
 */
#include "io/psd/kept_blocks.hpp"

#include <algorithm>
#include <memory>

#include "io/psd/fill_descriptors.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

std::optional<size_t> find_kept_block(std::span<const doc::PsdBlock> blocks, KeptKeys candidates) {
  for (const std::string_view key : candidates) {
    const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const doc::PsdBlock& b) {
      return key.size() == 4 && std::string_view(b.key.data(), 4) == key;
    });
    if (it != blocks.end()) return size_t(it - blocks.begin());
  }
  return std::nullopt;
}

void upsert_kept_block(std::vector<doc::PsdBlock>& blocks, KeptKeys candidates, const doc::SharedBytes& data) {
  // Null data becomes an empty payload. A fresh buffer is stored instead of changing the old one,
  // which other holders may still share.
  auto copy = std::make_shared<const std::vector<uint8_t>>(data ? *data : std::vector<uint8_t>{});
  if (const auto at = find_kept_block(blocks, candidates)) {
    blocks[*at].data = std::move(copy);
    blocks[*at].padding.reset();  // the old padding belonged to the old payload
    return;
  }
  // A first candidate that is not four characters cannot fill a block key, so the list stays
  // unchanged.
  if (candidates.empty() || candidates.front().size() != 4) return;
  doc::PsdBlock block;
  std::copy_n(candidates.front().begin(), 4, block.key.begin());
  block.data = std::move(copy);
  blocks.push_back(std::move(block));
}

namespace {

bool is_fill_key(const std::array<char, 4>& key) {
  const std::string_view k(key.data(), 4);
  return k == "SoCo" || k == "GdFl" || k == "PtFl";
}

}  // namespace

void write_fill_block(std::vector<doc::PsdBlock>& kept, std::vector<doc::PsdBlock>& added, const vector::Fill& fill) {
  for (const doc::PsdBlock& b : kept) {
    if (!is_fill_key(b.key) || !b.data) continue;
    const auto read = read_block_descriptor(std::string_view(b.key.data(), 4), *b.data);
    // A block that does not read cannot match, so an unreadable fill is replaced.
    if (read && vector::compare_fill(*read, fill)) return;
  }
  std::erase_if(kept, [](const doc::PsdBlock& b) { return is_fill_key(b.key); });
  const FillBlockDescriptor built = fill_to_descriptor(fill);
  doc::PsdBlock block;
  std::copy_n(built.key.begin(), std::min<size_t>(4, built.key.size()), block.key.begin());
  block.data = std::make_shared<const std::vector<uint8_t>>(psd::write_versioned_descriptor(built.descriptor, 16));
  added.push_back(std::move(block));
}

}  // namespace qv::io
