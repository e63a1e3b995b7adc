/*
 * Converts between character indices and byte offsets by walking the UTF-8 text from its start,
 * and reads a command's range argument through that walk. Nothing is cached, so each conversion
 * takes time linear in the text.
 */
#include "edit/text_range.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

namespace qv::edit {

using nlohmann::json;

uint64_t char_offset_of_byte(std::string_view text, uint64_t byte) {
  // For "aé", bytes 61 C3 A9, byte 2 gives 2: the lead byte of é is already inside the counted
  // part.
  const size_t end = static_cast<size_t>(std::min<uint64_t>(byte, text.size()));
  uint64_t count = 0;
  // Continuation bytes (10xxxxxx) do not start a character.
  for (size_t i = 0; i < end; ++i) count += (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
  return count;
}

uint64_t byte_offset_of_char(std::string_view text, uint64_t index) {
  uint64_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == index) return i;
    ++seen;
  }
  return text.size();
}

ByteSpan text_range_from_args(std::string_view text, const json& params) {
  if (!params.is_object()) return {0, text.size()};
  const auto it = params.find("range");
  if (it == params.end() || !it->is_array() || it->size() != 2) return {0, text.size()};
  const json* r = &*it;
  const auto index = [](const json& v) -> std::optional<uint64_t> {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
  };
  const uint64_t a = index((*r)[0]).value_or(0);
  // A bad end takes the start's value, giving an empty span at that character; min and max below
  // then put reversed ends in order.
  const uint64_t b = index((*r)[1]).value_or(a);
  return {byte_offset_of_char(text, std::min(a, b)), byte_offset_of_char(text, std::max(a, b))};
}

nlohmann::json text_match_json(uint64_t layer, uint64_t start, uint64_t end) {
  return {{"end", end}, {"layer", layer}, {"start", start}};
}

}  // namespace qv::edit
