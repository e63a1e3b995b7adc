/*
 * Looks up, compares, builds, parses and diffs nlohmann JSON values while keeping integers and
 * floats apart. json_value_diff recurses where both sides are objects and hands other pairs to
 * json_strict_equal, so a change from 1 to 1.0 counts as a difference. The pair builders pass each
 * element through json_f32 or json_f64, which turn NaN and infinities into null. json_member
 * returns a pointer into its argument, so the object must outlive it.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::base {

const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool json_flag(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = json_member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

bool json_strict_equal(const nlohmann::json& a, const nlohmann::json& b) {
  using V = nlohmann::json::value_t;
  const bool a_int = a.is_number_integer(), b_int = b.is_number_integer();
  if (a.is_number() && b.is_number()) {
    if (a_int != b_int) return false;
    // Floats compare by value, so 0.0 equals -0.0 and NaN differs even from itself.
    if (!a_int) return a.get<double>() == b.get<double>();
    if (a.type() == b.type()) return a == b;
    // One signed, one unsigned: equal only when the signed one is non-negative and the values match.
    const auto& s = a.type() == V::number_integer ? a : b;
    const auto& u = a.type() == V::number_integer ? b : a;
    auto sv = s.get<int64_t>();
    // The sign test must come first: cast to uint64_t, -1 becomes 18446744073709551615 and would
    // match that unsigned value.
    return sv >= 0 && static_cast<uint64_t>(sv) == u.get<uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case V::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!json_strict_equal(a[i], b[i])) return false;
      return true;
    }
    case V::object: {
      // With equal sizes and unique keys, finding each key of a in b is enough: b can have no
      // extra one.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto jt = b.find(it.key());
        if (jt == b.end() || !json_strict_equal(*it, *jt)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

nlohmann::json json_f32(float v) {
  return std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nlohmann::json(nullptr);
}

nlohmann::json json_f64(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

nlohmann::json json_from_f32_pair(float first, float second) {
  nlohmann::json out = nlohmann::json::array();
  auto& a = out.get_ref<nlohmann::json::array_t&>();
  a.reserve(2);
  a.push_back(json_f32(first));
  a.push_back(json_f32(second));
  return out;
}

nlohmann::json json_from_f32_pair(const std::array<float, 2>& pair) { return json_from_f32_pair(pair[0], pair[1]); }

nlohmann::json json_from_f64_pair(double first, double second) {
  nlohmann::json out = nlohmann::json::array();
  auto& a = out.get_ref<nlohmann::json::array_t&>();
  a.reserve(2);
  a.push_back(json_f64(first));
  a.push_back(json_f64(second));
  return out;
}

namespace {
// The library's own tree builder, with each fraction taken as the f32 its text names.
struct F32TreeBuilder : nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  using Base::Base;
  // Reading the text straight into a float avoids rounding twice, to double and then to float;
  // "0.1" is stored as 0.10000000149011612. Text beyond float range, such as 1e40, fails here and
  // keeps the parser's double.
  bool number_float(double value, const std::string& text) {
    float f = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
    if (ec == std::errc() && end == text.data() + text.size()) value = static_cast<double>(f);
    return Base::number_float(value, text);
  }
};
}  // namespace

nlohmann::json json_from_f32_text(std::string_view text) {
  nlohmann::json out;
  // With false the builder records a parse error instead of throwing it, so the failure can be
  // returned as null.
  F32TreeBuilder builder(out, false);
  if (!nlohmann::json::sax_parse(text, &builder) || builder.is_errored()) return nullptr;
  return out;
}

std::optional<nlohmann::json> json_value_diff(const nlohmann::json& from, const nlohmann::json& to) {
  if (from.is_object() && to.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    // From {"a":1,"b":2} to {"a":1.0} the two loops yield {"a":1.0,"b":null}.
    for (auto it = from.begin(); it != from.end(); ++it)
      if (!to.contains(it.key())) out[it.key()] = nullptr;
    for (auto it = to.begin(); it != to.end(); ++it) {
      const auto was = from.find(it.key());
      if (was == from.end()) {
        out[it.key()] = *it;
      } else if (std::optional<nlohmann::json> d = json_value_diff(*was, *it)) {
        out[it.key()] = std::move(*d);
      }
    }
    // An empty patch means no difference, so an unchanged nested object adds no key to its
    // parent's patch.
    if (out.empty()) return std::nullopt;
    return out;
  }
  if (json_strict_equal(from, to)) return std::nullopt;
  return to;
}

}  // namespace qv::base
