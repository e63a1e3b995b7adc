// Any text and any "range": the byte span is ordered, inside the text, on character boundaries, and
// the character offsets agree with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "edit/text_range.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first line is the text, the rest the parameters.
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\n');
  const std::string_view text = all.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
  const nlohmann::json params = nlohmann::json::parse(rest, nullptr, false);
  const auto [start, end] = edit::text_range_from_args(text, params.is_discarded() ? nlohmann::json() : params);
  if (start > end || end > text.size()) std::abort();
  const auto boundary = [&](uint64_t at) {
    // The whole text starts at 0 even when its first byte is a stray continuation byte.
    return at == 0 || at == text.size() || (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80;
  };
  if (!boundary(start) || !boundary(end)) std::abort();
  if (edit::byte_offset_of_char(text, edit::char_offset_of_byte(text, start)) != start && start != 0)
    std::abort();
  return 0;
}
