// Number formatting for user-visible texts: floats print shortest round-trip, and an integral
// value keeps ".0" ("700.0"), so messages and written files read back to the same value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::base {

std::string format_float(double v);
std::string format_float(float v);

// Length of the well-formed UTF-8 sequence at the front of `s` (no overlong forms, no surrogates,
// nothing above U+10FFFF); 0 when it is malformed or `s` is empty.
size_t utf8_sequence_length(std::string_view s);
bool is_valid_utf8(std::string_view s);
// `s` without Unicode White_Space characters at either end.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace qv::base
