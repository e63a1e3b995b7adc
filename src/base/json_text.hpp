// The one reader of JSON text (control-port lines, preferences, plug-in manifests) and the compact
// writer of control-port replies. The reader's messages name what went wrong and where
// ("expected `,` or `]` at line 1 column 7"); it bounds nesting so that hostile text cannot exhaust
// the stack. The writer refuses to grow its output past a byte limit, so an oversize value never
// costs more memory than the limit.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::base {

// Arrays and objects may nest this deep; one more level is "recursion limit exceeded".
inline constexpr unsigned kJsonMaxDepth = 127;

struct JsonTextError {
  std::string message;  // "EOF while parsing an object", "trailing characters", ...
  size_t line = 0;      // 1-based
  size_t column = 0;    // byte column of the offending character; 0 on an empty line
  // The message followed by " at line L column C".
  std::string text() const;
  friend bool operator==(const JsonTextError&, const JsonTextError&) = default;
};

// One JSON value; JSON white space may surround it, anything else after it is "trailing characters".
// Integers that fit 64 bits stay integers (unsigned when not negative); other numbers are doubles, and
// one beyond the double range is "number out of range". A repeated object key keeps its last value.
expected<nlohmann::json, JsonTextError> parse_json_text(std::string_view text,
                                                        unsigned max_depth = kJsonMaxDepth);

// Compact JSON (no spaces), object keys in byte order, strings as UTF-8 with the JSON escapes (control
// characters as \b \t \n \f \r or \u00xx). Fails with "response exceeds {limit} bytes" as soon as the
// text would pass `limit` bytes; nothing beyond the limit is allocated.
expected<std::string, std::string> write_json_compact(const nlohmann::json& value, size_t limit);

}  // namespace qv::base
