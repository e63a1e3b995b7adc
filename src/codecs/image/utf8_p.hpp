// UTF-8 checks shared by the readers and writers whose formats carry text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::codecs::detail {

// Code points of a UTF-8 string, or nothing when it is not valid UTF-8 (overlong forms, surrogates
// and values above U+10FFFF are invalid).
inline std::optional<std::vector<uint32_t>> utf8_code_points(std::string_view s) {
  std::vector<uint32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) n = 0, cp = c;
    else if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else return std::nullopt;
    if (n > 0 && i + n >= s.size()) return std::nullopt;
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return std::nullopt;
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

inline bool valid_utf8(std::string_view s) { return utf8_code_points(s).has_value(); }

// Text from a file quoted in a message, cut to at most `max` bytes at a character boundary with
// "..." after it, so that a hostile header cannot make a message of any length.
inline constexpr size_t kMaxQuotedText = 80;
inline std::string clip_for_message(std::string_view s, size_t max = kMaxQuotedText) {
  if (s.size() <= max) return std::string(s);
  size_t end = max;
  while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "...";
}

}  // namespace qv::codecs::detail
