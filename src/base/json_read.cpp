/*
 * Checks single JSON values against strict rules and words the errors for those it refuses. The
 * scalar readers test the stored type, then the range, and return either the value or a finished
 * message. The enumeration and union readers all resolve names through variant_index, so an
 * unknown name is worded alike everywhere. A JsonSource carries its path along, and nested values
 * are passed on with at() so that the content-only allowances still apply to them. No state is
 * kept between calls.
 */
#include "base/json_read.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_codec.hpp"
#include "base/json_text.hpp"
#include "base/text.hpp"

namespace qv::base {

using nlohmann::json;

namespace {

// Bytes from 0x80 up match neither the cases nor the control test and pass through unchanged, so
// multi-byte UTF-8 sequences stay whole.
void put_escaped(std::string& out, unsigned char ch) {
  switch (ch) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (ch < 0x20 || ch == 0x7f) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    if (ch >= 0x10) out += kHex[ch >> 4];
    out += kHex[ch & 15];
    out += "}";
    return;
  }
  out += static_cast<char>(ch);
}

}  // namespace

std::string quote_for_message(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) put_escaped(out, static_cast<unsigned char>(ch));
  out += '"';
  return out;
}

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
    case json::value_t::string: return "string " + quote_for_message(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    // Reached by the remaining nlohmann types, binary and discarded.
    default: return "bytes";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}
std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + describe_json(v) + ", expected " + std::string(expected);
}
std::string invalid_length(uint64_t len, std::string_view expected) {
  return "invalid length " + std::to_string(len) + ", expected " + std::string(expected);
}
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string variant_list(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() > 2) out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    // Two names are joined by "or" and longer lists by commas; nothing precedes the first name.
    if (i) out += names.size() == 2 ? " or " : ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return "unknown variant `" + std::string(name) + "`, expected " + variant_list(names);
}

// For an array of 5 read into 3 members, the tree path says "invalid length 5, expected fewer
// elements in array" and the content path "invalid length 5, expected 3 elements in sequence".
std::string surplus_elements(const JsonSource& src, uint64_t len, uint64_t taken) {
  if (!src.content()) return invalid_length(len, "fewer elements in array");
  return invalid_length(len, std::to_string(taken) + (taken == 1 ? " element in sequence" : " elements in sequence"));
}

JsonResult<bool> read_bool(JsonSource src) {
  if (!src->is_boolean()) return unexpected(invalid_type(*src, "a boolean"));
  return src->get<bool>();
}

JsonResult<std::string> read_string(JsonSource src) {
  if (!src->is_string()) return unexpected(invalid_type(*src, "a string"));
  return src->get_ref<const std::string&>();
}

JsonResult<float> read_f32(JsonSource src) {
  const json& v = *src;
  switch (v.type()) {
    // Even the largest 64-bit integer is far inside float's range, so integers need no overflow
    // test. They may lose precision: 16777217 becomes 16777216.
    case json::value_t::number_unsigned: return static_cast<float>(v.get<uint64_t>());
    case json::value_t::number_integer: return static_cast<float>(v.get<int64_t>());
    case json::value_t::number_float: {
      const double d = v.get<double>();
      // Doubles at or above FLT_MAX + half an ulp round to infinity.
      constexpr double kOverflow = 0x1.ffffffp127;
      // The limit lies above the largest float, so 3.4028235e38 passes and rounds to that maximum,
      // while 1e39 is refused.
      if (!std::isfinite(d) || std::fabs(d) >= kOverflow) return unexpected(invalid_value(v, "f32"));
      return static_cast<float>(d);
    }
    default: return unexpected(invalid_type(v, "f32"));
  }
}

JsonResult<double> read_f64(JsonSource src) {
  const json& v = *src;
  switch (v.type()) {
    // Integers beyond 2^53 may round to a neighbour: 9007199254740993 becomes 9007199254740992.
    case json::value_t::number_unsigned: return static_cast<double>(v.get<uint64_t>());
    case json::value_t::number_integer: return static_cast<double>(v.get<int64_t>());
    case json::value_t::number_float: {
      const double d = v.get<double>();
      if (!std::isfinite(d)) return unexpected(invalid_value(v, "f64"));
      return d;
    }
    default: return unexpected(invalid_type(v, "f64"));
  }
}

JsonResult<uint64_t> read_unsigned(JsonSource src, uint64_t max, std::string_view type) {
  const json& v = *src;
  // This test must come before is_number_integer(), which is also true for unsigned values; read
  // as signed, a value of 2^63 or more would turn negative and be refused.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > max) return unexpected(invalid_value(v, type));
    return v.get<uint64_t>();
  }
  // Parsed text holds non-negative integers unsigned; values built in code may hold them signed.
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    // The sign is tested before the cast, since -1 would otherwise become 18446744073709551615 and
    // pass when max is the full 64-bit range.
    if (i < 0 || static_cast<uint64_t>(i) > max) return unexpected(invalid_value(v, type));
    return static_cast<uint64_t>(i);
  }
  return unexpected(invalid_type(v, type));
}

JsonResult<int64_t> read_signed(JsonSource src, int64_t min, int64_t max, std::string_view type) {
  const json& v = *src;
  if (v.is_number_unsigned()) {
    // Compared as unsigned, so a value above the int64_t range is refused before the narrowing
    // cast. This needs a max that is not negative.
    if (v.get<uint64_t>() > static_cast<uint64_t>(max)) return unexpected(invalid_value(v, type));
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  if (v.is_number_integer()) {
    if (v.get<int64_t>() < min || v.get<int64_t>() > max) return unexpected(invalid_value(v, type));
    return v.get<int64_t>();
  }
  return unexpected(invalid_type(v, type));
}

// Exact, case-sensitive comparison; the first match wins. The position returned is what callers
// use to index tables kept in the same order as names.
JsonResult<size_t> variant_index(std::string_view name, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (name == names[i]) return i;
  return unexpected(unknown_variant(name, names));
}

JsonResult<size_t> read_unit_variant(JsonSource src, std::span<const std::string_view> names) {
  const json& v = *src;
  if (v.is_string()) return variant_index(v.get_ref<const std::string&>(), names);
  if (!v.is_object()) return unexpected(invalid_type(v, "string or map"));
  // An empty object is refused here too, which makes the begin() calls below valid.
  if (v.size() != 1) return unexpected(invalid_value(v, "map with a single key"));
  // The key is checked before its value, so an unknown name is reported even when the value is
  // also wrong.
  auto idx = variant_index(v.begin().key(), names);
  if (!idx) return idx;
  const json& unit = v.begin().value();
  const bool empty_map = src.content() && unit.is_object() && unit.empty();
  if (!unit.is_null() && !empty_map) return unexpected(invalid_type(unit, "unit"));
  return idx;
}

JsonResult<size_t> read_variant_tag(JsonSource src, std::span<const std::string_view> names) {
  const json& v = *src;
  if (v.is_string()) return variant_index(v.get_ref<const std::string&>(), names);
  if (src.content() && v.is_number_unsigned()) {
    // With 3 names the indexes 0 to 2 are accepted and 3 is refused. On the tree path a number
    // never gets here and ends as an invalid type.
    if (v.get<uint64_t>() >= names.size())
      return unexpected(invalid_value(v, "variant index 0 <= i < " + std::to_string(names.size())));
    return static_cast<size_t>(v.get<uint64_t>());
  }
  return unexpected(invalid_type(v, "variant identifier"));
}

// forms runs parallel to names and must be at least as long, as it is indexed by the position
// found. The returned data points into the source value, so it is valid only while that JSON lives
// unchanged.
JsonResult<ExternalTag> read_external_tag(JsonSource src, std::span<const std::string_view> names,
                                          std::span<const VariantForm> forms) {
  const json& v = *src;
  if (v.is_string()) {
    auto i = variant_index(v.get_ref<const std::string&>(), names);
    if (!i) return unexpected(std::move(i.error()));
    if (forms[*i] == VariantForm::Newtype) return unexpected("invalid type: unit variant, expected newtype variant");
    if (forms[*i] == VariantForm::Struct) return unexpected("invalid type: unit variant, expected struct variant");
    return ExternalTag{*i, nullptr};
  }
  if (!v.is_object()) return unexpected(invalid_type(v, "string or map"));
  if (v.size() != 1) return unexpected(invalid_value(v, "map with a single key"));
  auto i = variant_index(v.begin().key(), names);
  if (!i) return unexpected(std::move(i.error()));
  const json& data = v.begin().value();
  // The payload is handed over unread. A JSON null payload still gives a non-null pointer, unlike
  // the nullptr of a unit variant.
  if (forms[*i] != VariantForm::Unit) return ExternalTag{*i, &data};
  const bool empty_map = src.content() && data.is_object() && data.empty();
  if (!data.is_null() && !empty_map) return unexpected(invalid_type(data, "unit"));
  return ExternalTag{*i, nullptr};
}

JsonResult<InternalTag> read_internal_tag(JsonSource src, std::string_view union_name,
                                          std::span<const std::string_view> names) {
  const json& v = *src;
  if (v.is_object()) {
    const auto tag = v.find("kind");
    if (tag == v.end()) return unexpected(missing_field("kind"));
    // at() keeps the caller's path, so an index as tag is accepted only if the union itself is
    // read as content.
    auto i = read_variant_tag(src.at(*tag), names);
    if (!i) return unexpected(std::move(i.error()));
    return InternalTag{*i, 0};
  }
  if (v.is_array()) {
    if (v.empty()) return unexpected(missing_field("kind"));
    auto i = read_variant_tag(src.at(v[0]), names);
    if (!i) return unexpected(std::move(i.error()));
    // Element 0 was the tag, so members start at 1: in a three-element array, read_record called
    // with this offset sees a length of 2.
    return InternalTag{*i, 1};
  }
  return unexpected(invalid_type(v, "internally tagged enum " + std::string(union_name)));
}

// The counterpart of read_unit_variant for text nodes, where each error carries a position. It has
// no content path, so only null is accepted as the unit value.
expected<size_t, JsonTextError> read_unit_variant_node(const JsonNode& n, std::span<const std::string_view> names) {
  if (n.kind == JsonNode::Kind::String) {
    auto i = variant_index(n.text, names);
    if (!i) return unexpected(n.error(std::move(i.error())));
    return *i;
  }
  // A wrong kind and a wrong member count share one message here. A key repeated in the text
  // counts as two members and is refused as well.
  if (n.kind != JsonNode::Kind::Object || n.members.size() != 1) return unexpected(n.error("expected value"));
  const JsonMember& m = n.members.front();
  auto i = variant_index(m.key, names);
  // An unknown key is reported at its value's position, not at the whole object's.
  if (!i) return unexpected(m.value.error(std::move(i.error())));
  if (m.value.kind != JsonNode::Kind::Null) return unexpected(m.value.error(invalid_type(m.value, "unit")));
  return *i;
}

}  // namespace qv::base
