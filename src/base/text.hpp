// Number formatting for user-visible texts: floats print shortest round-trip, and an integral
// value keeps ".0" ("700.0"), so messages and written files read back to the same value.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qv::base {

std::string format_float(double v);
std::string format_float(float v);

// U+FFFD as UTF-8, the stand-in for bytes that are not UTF-8.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at s[i] (s[i] is not ASCII), or 0 when the bytes there are
// ill-formed; `bad_len` then holds the length of the maximal ill-formed prefix (at least one byte),
// which a lossy reader replaces with one U+FFFD.
size_t utf8_sequence(std::string_view s, size_t i, size_t& bad_len);

// The code point at s[i] (i < s.size()), advancing `i` past it; an ill-formed sequence reads as one
// U+FFFD and `i` moves past its maximal ill-formed prefix, as utf8_lossy does.
char32_t utf8_next(std::string_view s, size_t& i);
// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// ISO 8859-1 bytes as UTF-8: every byte is the code point of its value.
std::string latin1_to_utf8(std::string_view s);

// `s` with each maximal ill-formed UTF-8 prefix replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

// Length of the well-formed UTF-8 sequence at the front of `s` (no overlong forms, no surrogates,
// nothing above U+10FFFF), 1 for ASCII; 0 when it is malformed or `s` is empty.
size_t utf8_sequence_length(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Byte length of the Unicode White_Space character at the front of `s`, 0 when there is none.
size_t space_at_front(std::string_view s);
// `s` without Unicode White_Space characters at either end.
std::string_view trim_unicode_space(std::string_view s);
// `s` without the ASCII white space (space, tab, line feed, carriage return, form feed, vertical tab)
// at either end.
std::string_view trim_ascii_space(std::string_view s);

// `s` with the ASCII letters A-Z lowered; every other byte, non-ASCII letters included, unchanged.
std::string ascii_lower(std::string_view s);
// The same with a-z raised.
std::string ascii_upper(std::string_view s);
// Byte-wise equality that folds only the ASCII letters.
bool ascii_iequal(std::string_view a, std::string_view b);
// Whether `names` holds `name`, byte for byte.
bool list_contains_name(std::span<const std::string> names, std::string_view name);

}  // namespace qv::base
