// The one reader of JSON text (control-port lines, preferences, plug-in manifests) and the compact
// writer of control-port replies. The reader's messages name what went wrong and where
// ("expected `,` or `]` at line 1 column 7"); it bounds nesting so that hostile text cannot exhaust
// the stack. It builds either a plain value (a repeated key keeps its last value) or a node tree that
// keeps every member in text order with where each value ends, for records whose rules look at
// repeated keys and name the place of a bad value. The writer refuses to grow its output past a byte
// limit, so an oversize value never costs more memory than the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

struct JsonPos {
  size_t line = 1;    // 1-based
  size_t column = 0;  // byte column of the last byte read on that line; 0 before the first
};

struct JsonMember;

// One value as the text gives it: object members in text order, repeated keys kept.
struct JsonNode {
  enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<JsonNode> items;
  std::vector<JsonMember> members;
  JsonPos end;  // where the value's text ends

  bool is_number() const { return kind == Kind::Int || kind == Kind::UInt || kind == Kind::Float; }
  double as_double() const;
  // "integer `3`", "string \"a\"", "map": the value as record messages name it.
  std::string describe() const;
  // An error placed where this value ends.
  JsonTextError error(std::string message) const { return {std::move(message), end.line, end.column}; }
};

struct JsonMember {
  std::string key;
  JsonNode value;
};

// Whether to keep the member `key` of the object reached by `path` (the member keys from the root, ""
// for an array element). A member not kept is checked for syntax only, at any depth, and left out of
// the tree: records skip members they do not know, whatever their value.
using KeepJsonMember = bool (*)(const std::vector<std::string>& path, std::string_view key);

// The same text rules, positions and messages as parse_json_text; `max_depth` bounds kept values only.
expected<JsonNode, JsonTextError> parse_json_nodes(std::string_view text, KeepJsonMember keep = nullptr,
                                                   unsigned max_depth = kJsonMaxDepth);

// parse_json_nodes keeping every member, but a number beyond the double range is a Float node of
// infinite value with its text instead of an error: for a caller that hands such a number back as
// written (a request id) and reads it as nothing else.
expected<JsonNode, JsonTextError> parse_json_nodes_keeping_huge_numbers(std::string_view text,
                                                                         unsigned max_depth = kJsonMaxDepth);

// The whole node as parse_json_text would give it (a repeated key keeps its last value).
nlohmann::json json_from_node(const JsonNode& node);

// "invalid type: map, expected a string".
std::string invalid_type(const JsonNode& v, std::string_view expected);

// Compact JSON (no spaces), object keys in byte order, strings as UTF-8 with the JSON escapes (control
// characters as \b \t \n \f \r or \u00xx). Fails with "response exceeds {limit} bytes" as soon as the
// text would pass `limit` bytes; nothing beyond the limit is allocated.
expected<std::string, std::string> write_json_compact(const nlohmann::json& value, size_t limit);

}  // namespace qv::base
