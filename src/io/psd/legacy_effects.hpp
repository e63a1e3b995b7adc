// The binary effects block ("lrFX") of older files: shadows, glows and the colour fill only, each
// with the fixed values the old records cannot carry. Read only when a layer has no object-based
// effects block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "doc/effects.hpp"

namespace qv::io {

// Nothing when the block is under 4 bytes, a counted record's header lies past the end or lacks its
// "8BIM", or a record of a known key is too short for its fields; records of other keys are skipped.
// The master switch is always on.
std::optional<doc::EffectsImportState> read_legacy_effects_block(std::span<const uint8_t> block);

}  // namespace qv::io
