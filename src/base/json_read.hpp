// The record-reading rules shared by every strict JSON reader (manifest records, text styles,
// preferences): which JSON forms a value rule accepts, and the exact one-line error texts. A reader
// takes one value and gives the value read or the first error; nothing partly read survives.
//
// A value is read on one of two paths. The tree path reads the parsed value directly. The content path
// reads members of internally tagged unions: the same parsed value, never a copy, read with the few
// rules that differ there (surplus elements counted "in sequence", `{}` accepted as a unit value,
// union tags given by index).
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::base {

// The error text is the user's message, exactly as the rules word it.
template <typename T>
using JsonResult = expected<T, std::string>;

enum class ReadPath : uint8_t { Tree, Content };

// One value to read and the path it is read on.
struct JsonSource {
  const nlohmann::json* value;
  ReadPath path = ReadPath::Tree;

  const nlohmann::json& operator*() const { return *value; }
  const nlohmann::json* operator->() const { return value; }
  // A nested value, read on the same path.
  JsonSource at(const nlohmann::json& v) const { return {&v, path}; }
  bool content() const { return path == ReadPath::Content; }
};

inline JsonSource tree_value(const nlohmann::json& v) { return {&v, ReadPath::Tree}; }
// A value read as buffered content: the members of a tagged union once its tag is set aside.
struct BufferedContent : JsonSource {
  explicit BufferedContent(const nlohmann::json& v) : JsonSource{&v, ReadPath::Content} {}
};

// ---------------------------------------------------------------- error texts

// "null", "boolean `true`", "integer `-3`", "floating point `1.0`", "string \"a\"", "sequence", "map".
std::string describe_json(const nlohmann::json& v);
// Text in double quotes with quotes, backslashes and control characters escaped.
std::string quote_for_message(std::string_view s);

std::string invalid_type(const nlohmann::json& v, std::string_view expected);
std::string invalid_value(const nlohmann::json& v, std::string_view expected);
std::string invalid_length(uint64_t len, std::string_view expected);
std::string missing_field(std::string_view key);
// A key met twice in one object: the node tree keeps repeated keys so that readers can refuse them.
std::string duplicate_field(std::string_view key);
// "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string variant_list(std::span<const std::string_view> names);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// An array longer than its record or fixed array: the text depends on the path.
std::string surplus_elements(const JsonSource& src, uint64_t len, uint64_t taken);

// ---------------------------------------------------------------- scalars

JsonResult<bool> read_bool(JsonSource src);
JsonResult<std::string> read_string(JsonSource src);
// Any number, to the nearest value of the type. A number beyond the type's finite range is refused
// ("invalid value: floating point `1e+40`, expected f32") rather than read as an infinity that no
// writer can put back.
JsonResult<float> read_f32(JsonSource src);
JsonResult<double> read_f64(JsonSource src);
// Integers of the type's range only; a float is refused even when whole. `type` names the type in
// messages ("u8", "u32", "usize", "i32").
JsonResult<uint64_t> read_unsigned(JsonSource src, uint64_t max, std::string_view type);
JsonResult<int64_t> read_signed(JsonSource src, int64_t min, int64_t max, std::string_view type);

// A unit enumeration: the name as a string, or a one-key object naming it whose value is null (and on
// the content path also `{}`). Gives the variant's position.
JsonResult<size_t> read_unit_variant(JsonSource src, std::span<const std::string_view> names);
// Position of `name` among `names`, or the unknown-variant error.
JsonResult<size_t> variant_index(std::string_view name, std::span<const std::string_view> names);
// The tag of an internally tagged union: a name, or on the content path also an index.
JsonResult<size_t> read_variant_tag(JsonSource src, std::span<const std::string_view> names);

// ---------------------------------------------------------------- unions

// What a variant of an externally tagged union carries: nothing (a unit variant, written as its bare
// name), one value (newtype) or members of its own (struct variant).
enum class VariantForm : uint8_t { Unit, Newtype, Struct };

struct ExternalTag {
  size_t index;
  const nlohmann::json* data;  // the payload; null for a unit variant
};
// An externally tagged union: a bare name, or a one-key object naming the variant whose value is the
// payload. A bare name of a variant with data, and a unit variant's value other than null (on the content
// path also `{}`), are refused with the rule texts.
JsonResult<ExternalTag> read_external_tag(JsonSource src, std::span<const std::string_view> names,
                                          std::span<const VariantForm> forms);

struct InternalTag {
  size_t index;
  size_t first;  // the variant's members start at this element in the array form (0 for an object)
};
// An internally tagged union named `union_name` ("ContentM"): an object whose key `kind` names the
// variant beside the variant's own members, or an array whose first element is the tag. The members
// are then read as buffered content from the same value; the tag key is skipped there as unknown.
JsonResult<InternalTag> read_internal_tag(JsonSource src, std::string_view union_name,
                                          std::span<const std::string_view> names);

}  // namespace qv::base
