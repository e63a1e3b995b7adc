/*
 * Draws patterns lazily from the global blocks, holding one block's records at a time; the
 * position lives in DocumentPatternState, so a caller repeats the call with the same state until
 * it returns nothing.
 */
#include "io/psd/document_patterns.hpp"

#include <string_view>

namespace qv::io {

bool is_pattern_block_key(const std::array<char, 4>& key) {
  const std::string_view k(key.data(), key.size());
  return k == "Patt" || k == "Pat2" || k == "Pat3";
}

std::optional<doc::Pattern> next_document_pattern(DocumentPatternState& state) {
  for (;;) {
    while (state.next_record < state.current.size())
      if (auto pattern = state.convert(state.current[state.next_record++])) return pattern;
    state.current.clear();
    state.next_record = 0;
    if (state.next_block >= state.blocks.size()) return std::nullopt;
    // The cursor moves on before any check, so a block that is skipped or unreadable is not tried
    // again.
    const doc::PsdGlobalBlock& block = state.blocks[state.next_block++];
    if (!is_pattern_block_key(block.key) || !block.data) continue;
    if (auto records = psd::read_pattern_block(*block.data)) state.current = std::move(*records);
  }
}

}  // namespace qv::io
