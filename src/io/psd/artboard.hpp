// Artboards in PSD files: the versioned descriptor a group's "artb" (or older "artd"/"abdd") block
// holds, read into the document's artboard and written back from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/mask.hpp"

namespace qv::io {

// Nothing when the descriptor does not parse or its rectangle is incomplete; a missing or damaged
// background reads as white (Custom without a readable colour as custom white). Guide indices are not
// read: the guides themselves come from the guides resource.
std::optional<doc::Artboard> read_artboard_block(std::span<const uint8_t> body);

// Version 16 and the descriptor, padded to an even length.
std::vector<uint8_t> build_artboard_block(const doc::Artboard& artboard, std::span<const uint32_t> guide_indices);

}  // namespace qv::io
