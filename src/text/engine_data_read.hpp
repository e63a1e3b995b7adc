// Readers of the PSD text code over EngineData trees: dictionary lookups and the kinds each field
// accepts (numbers as integers or reals, flags as booleans or integers, texts as strings or names).
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "base/numeric.hpp"
#include "text/engine_data.hpp"

namespace qv::text::edr {

using V = EngineDataValue;
using Kind = EngineDataValue::Kind;

// The first entry with `key`; null for a missing key or a value that is not a dictionary.
inline const V* get(const V* d, std::string_view key) {
  if (!d || d->kind != Kind::Dict) return nullptr;
  for (const EngineDataEntry& e : d->entries)
    if (e.key == key) return &e.value;
  return nullptr;
}
inline V* get(V* d, std::string_view key) { return const_cast<V*>(get(static_cast<const V*>(d), key)); }

template <typename T, typename... Keys>
T* path(T* v, Keys... keys) {
  ((v = get(v, keys)), ...);
  return v;
}

// A value that is not finite counts as absent, so that no field of the model takes an infinity or NaN
// that a saved file could not hold.
inline std::optional<double> number(const V* v) {
  if (!v) return std::nullopt;
  if (v->kind == Kind::Integer) return double(v->integer);
  if (v->kind == Kind::Real && std::isfinite(v->real)) return v->real;
  return std::nullopt;
}

// Reals truncated toward zero with saturation, NaN 0.
inline std::optional<int64_t> integer(const V* v) {
  if (!v) return std::nullopt;
  if (v->kind == Kind::Integer) return v->integer;
  if (v->kind == Kind::Real) return base::saturate_cast<int64_t>(v->real);
  return std::nullopt;
}

inline std::optional<bool> flag(const V* v) {
  if (!v) return std::nullopt;
  if (v->kind == Kind::Bool) return v->boolean;
  if (v->kind == Kind::Integer) return v->integer != 0;
  return std::nullopt;
}

inline const std::string* text_of(const V* v) {
  return v && (v->kind == Kind::String || v->kind == Kind::Name) ? &v->text : nullptr;
}

// The "Name" texts of an array's elements, "" for elements without one; empty for a non-array.
inline std::vector<std::string> names_of(const V* set) {
  std::vector<std::string> out;
  if (!set || set->kind != Kind::Array) return out;
  for (const V& e : set->items) {
    const std::string* n = text_of(get(&e, "Name"));
    out.push_back(n ? *n : std::string());
  }
  return out;
}

}  // namespace qv::text::edr
