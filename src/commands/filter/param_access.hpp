// The small lookups the filter parameter readers share: a key's value, a clamped number and a text
// test, over parameters that may be any JSON value (anything but an object has no keys).
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/filter/filter_params.hpp"

namespace qv::commands::param_access {

inline const nlohmann::json* value_at(const nlohmann::json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// max(lo, v) first, then min(hi, that).
inline float clamp_f(float v, float lo, float hi) {
  return std::min(hi, std::max(lo, v));
}

inline float number(const nlohmann::json& p, std::string_view key, float def, float lo, float hi) {
  return clamp_f(param_f32(p, key, def), lo, hi);
}

inline bool text_is(const nlohmann::json& p, std::string_view key, std::string_view text) {
  const nlohmann::json* v = value_at(p, key);
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

}  // namespace qv::commands::param_access
