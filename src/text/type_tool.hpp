// The type tool block ("TySh") of a PSD type layer: its byte layout (transform, the "TxLr" text
// descriptor, the warp descriptor, integer bounds), its reader and writer, and the building of a fresh
// block from a text layer over the block kept on it, so that every item and engine-data key the program
// does not model survives a round trip.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/text_content.hpp"
#include "psd/descriptor.hpp"
#include "text/engine_data.hpp"

namespace qv::text {

struct TypeToolBlock {
  psd::Descriptor text;
  std::optional<psd::Descriptor> warp;
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};  // xx, xy, yx, yy, tx, ty as stored
  std::array<int32_t, 4> bounds{};                    // left, top, right, bottom
  friend bool operator==(const TypeToolBlock&, const TypeToolBlock&) = default;
};

// Nothing below 52 bytes or when the text descriptor does not read; a warp descriptor that does not read
// is left out and the bounds are read from where it began; missing bounds are 0.
std::optional<TypeToolBlock> parse_type_tool_block(std::span<const uint8_t> bytes);
// Without a warp descriptor the "warpNone" one is written.
std::vector<uint8_t> write_type_tool_block(const TypeToolBlock& block);

// The warp descriptor of a text warp (style, bend, distortions, rotation); `warp` absent: "warpNone".
psd::Descriptor text_warp_descriptor(const doc::TextWarp* warp);

// The raw engine data of a text descriptor's first "EngineData" item, parsed; nothing when the item is
// missing, is not raw data or does not parse.
std::optional<EngineDataValue> type_tool_engine_data(const psd::Descriptor& text);

// The "bounds" rectangle of a text descriptor (left, top, right, bottom), when it holds four numbers.
std::optional<std::array<float, 4>> type_tool_text_bounds(const psd::Descriptor& text);

// A block for `content` over its kept block (items, engine-data keys and an undrawn warp kept). The
// bounds are the box of paragraph text, else `laid_out` (text-space left, top, right, bottom), else zero.
std::vector<uint8_t> build_type_layer_descriptor(const doc::TextContent& content, float resolution,
                                                 std::optional<std::array<float, 4>> laid_out);

}  // namespace qv::text
