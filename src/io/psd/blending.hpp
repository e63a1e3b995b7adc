// A layer's Blend If ranges and excluded channels in their PSD form: the layer record's blending-range
// data (8 bytes a record: this layer's black and white ends, then the underlying layers', the composite
// first, then one per channel) and the "brst" block (a 32-bit index per excluded channel, ascending).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/mask.hpp"

namespace qv::io {

// Whole records only (a short tail is dropped); records that restrict nothing at the end are trimmed,
// those in the middle stay so that later records keep their channel numbers.
doc::BlendIf blend_ranges_from_bytes(std::span<const uint8_t> bytes);

// At least channels + 1 records, neutral where the list has none; a list longer than that is written
// whole. A list that restricts nothing gives the neutral records a file without Blend If carries.
std::vector<uint8_t> blend_ranges_to_bytes(const doc::BlendIf& blend_if, uint32_t channels);

// The "brst" payload of an excluded-channel mask; nothing for a mask of 0, where no block is written.
std::optional<std::vector<uint8_t>> channel_restrictions_bytes(uint32_t excluded_channels);

// The mask a "brst" payload gives: indices of 32 and above name no channel of ours and are ignored, as
// is a short tail.
uint32_t channel_restrictions_from_bytes(std::span<const uint8_t> bytes);

}  // namespace qv::io
