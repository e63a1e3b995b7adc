// The envelope warp of a placed (smart-object) layer, read from the descriptor of its "SoLd" or "SoLE"
// block, so that an imported smart object keeps its warp and a kept block's warp can be recovered on
// export. A warp that does nothing is no warp.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "geom/warp.hpp"

namespace qv::io {

// Nothing for another key, a block under 8 bytes, an unreadable descriptor, an unknown style, missing
// bounds, a custom warp without exactly 16 sound mesh points, or an identity warp.
std::optional<geom::Warp> warp_from_placed_block(std::string_view key, std::span<const uint8_t> bytes);

}  // namespace qv::io
