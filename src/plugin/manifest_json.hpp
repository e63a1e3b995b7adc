// The reader of plug-in manifest text. Unlike the general JSON reader it keeps every member of an
// object in order, repeated keys included (a repeated parameter name is a second entry, a repeated
// manifest key an error), and it remembers where each value ends so that the record rules can say
// where a manifest went wrong. Nesting is bounded so that hostile text cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace qv::plugin {

struct TextPos {
  size_t line = 1;    // 1-based
  size_t column = 0;  // byte column of the last byte read on that line; 0 before the first
};

struct ManifestMember;

struct ManifestJson {
  enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<ManifestJson> items;
  std::vector<ManifestMember> members;  // in text order, repeated keys kept
  TextPos end;  // where the value's text ends

  bool is_number() const { return kind == Kind::Int || kind == Kind::UInt || kind == Kind::Float; }
  double as_double() const;
  // "integer `3`", "string \"a\"", "map": the value as messages name it.
  std::string describe() const;
};

struct ManifestMember {
  std::string key;
  ManifestJson value;
};

struct ManifestJsonError {
  std::string message;
  TextPos pos;
  // The message followed by " at line L column C".
  std::string text() const;
};

inline constexpr unsigned kManifestJsonMaxDepth = 512;

// Whether to keep the member `key` of the object reached by `path` (the member keys from the root, ""
// for an array element). A member not kept is checked for syntax only, without nesting limit, and left
// out of the tree: records skip members they do not know, whatever their value.
using KeepMember = bool (*)(const std::vector<std::string>& path, std::string_view key);

base::expected<ManifestJson, ManifestJsonError> parse_manifest_json(std::string_view text,
                                                                    KeepMember keep = nullptr);

std::string invalid_type_of(const ManifestJson& v, std::string_view expected);
std::string duplicate_field(std::string_view key);

}  // namespace qv::plugin
