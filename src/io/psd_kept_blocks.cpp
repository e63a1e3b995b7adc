/*
 * Looks up and replaces entries in a list of PSD blocks by four-byte key. The update uses the
 * lookup to choose between overwriting a block in place and appending one.
 */
#include "io/psd_kept_blocks.hpp"

#include <algorithm>
#include <memory>

namespace qv::io {

// Candidate order decides, not block order: for candidates A, B and blocks B, A the result is 1.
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
  // The block gets its own copy of the bytes; null data becomes an empty payload.
  auto copy = std::make_shared<const std::vector<uint8_t>>(data ? *data : std::vector<uint8_t>{});
  if (const auto at = find_kept_block(blocks, candidates)) {
    blocks[*at].data = std::move(copy);
    blocks[*at].padding.reset();  // the old padding belonged to the old payload
    return;
  }
  if (candidates.empty() || candidates.front().size() != 4) return;
  doc::PsdBlock block;
  std::copy_n(candidates.front().begin(), 4, block.key.begin());
  block.data = std::move(copy);
  blocks.push_back(std::move(block));
}

}  // namespace qv::io
