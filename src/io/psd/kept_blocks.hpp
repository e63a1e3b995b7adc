// Kept PSD layer blocks on export: which kept block a rebuilt block replaces, in candidate-key order.
// The first block carrying the first candidate wins; a later candidate counts only when no block carries
// an earlier one, and a replaced block keeps its own key and position.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/layer.hpp"
#include "vector/fill.hpp"

namespace qv::io {

// Four-character keys, most wanted first.
using KeptKeys = std::span<const std::string_view>;

std::optional<size_t> find_kept_block(std::span<const doc::PsdBlock> blocks, KeptKeys candidates);

// Replaces the payload of the block `find_kept_block` finds with a copy of `data`, or appends a block under
// the first candidate. The caller's buffer is only read.
void upsert_kept_block(std::vector<doc::PsdBlock>& blocks, KeptKeys candidates, const doc::SharedBytes& data);

// A kept "SoCo", "GdFl" or "PtFl" block that still reads as `fill` stays and nothing is added; otherwise
// every kept fill block is removed and the fill's block is appended to `added`.
void write_fill_block(std::vector<doc::PsdBlock>& kept, std::vector<doc::PsdBlock>& added, const vector::Fill& fill);

}  // namespace qv::io
