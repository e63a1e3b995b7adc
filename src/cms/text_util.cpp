// UTF-16 decoding and encoding for the tag readers and the writer, and the control-character filter of
// texts that reach the user (error messages, LUT titles). UTF-8 itself is read by base's decoder.
#include "cms/text_util.hpp"

#include "base/text.hpp"

namespace qv::cms {

std::string decode_utf16_lossy(std::span<const uint16_t> units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The bounds test comes first, so
    // a high surrogate at the end falls through to the replacement character.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // An unpaired surrogate uses up one unit only, so the next is decoded normally.
      base::append_utf8(out, 0xFFFD);
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

std::vector<uint16_t> encode_utf16(std::string_view text) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < text.size();) {
    // Advances i itself, hence the loop without a step.
    const char32_t cp = base::utf8_next(text, i);
    if (cp >= 0x10000) {
      out.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(uint16_t(cp));
    }
  }
  return out;
}

// Covers tab and newline too, and C1 controls, whose two UTF-8 bytes (C2 80 to C2 9F) become one
// replacement.
std::string replace_control_chars(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = uint8_t(text[i]);
    if (b < 0x20 || b == 0x7F) {
      out += replacement;
    } else if (b == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80 && uint8_t(text[i + 1]) <= 0x9F) {
      out += replacement;
      ++i;
    } else {
      out.push_back(char(b));
    }
  }
  return out;
}

// Non-ASCII letters are dropped as well: "Foo-Bar 2" gives "foobar2", and text without ASCII
// letters or digits an empty key.
std::string lower_alnum_key(std::string_view text) {
  std::string key;
  for (char ch : base::ascii_lower(text))
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) key.push_back(ch);
  return key;
}

}  // namespace qv::cms
