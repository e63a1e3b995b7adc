// Character positions that commands speak in, as byte offsets of UTF-8 text: a character starts at
// every byte that is not a continuation byte, so an offset always falls on a character boundary.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <utility>

namespace qv::edit {

// The number of characters (Unicode scalar values) in the first min(byte, size) bytes of `text`.
uint64_t char_offset_of_byte(std::string_view text, uint64_t byte);
// The byte offset of character `index`; the byte length when the index is at or past the end.
uint64_t byte_offset_of_char(std::string_view text, uint64_t index);

using ByteSpan = std::pair<uint64_t, uint64_t>;  // [start, end), on character boundaries

// "range" [startChar, endChar] as bytes of `text` (either order; a bad end equals the start, a bad start
// is 0); anything but a two-element array is the whole text.
ByteSpan text_range_from_args(std::string_view text, const nlohmann::json& params);

// The report of a text match or change: {"layer", "start", "end"}, the indices as the caller counts them.
nlohmann::json text_match_json(uint64_t layer, uint64_t start, uint64_t end);

}  // namespace qv::edit
