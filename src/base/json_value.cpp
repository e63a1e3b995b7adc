/*
 * Keeps a JSON value behind a heap pointer that stays empty until something is stored, so a
 * default-made one allocates nothing. An empty holder reads as one shared null through the const
 * `get`, while the mutable `get` first allocates a null for the caller to write into.
 */
#include "base/json_value.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::base {
namespace {
const nlohmann::json kNull;
}

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const nlohmann::json& v) : v_(std::make_unique<nlohmann::json>(v)) {}
JsonValue::JsonValue(nlohmann::json&& v) : v_(std::make_unique<nlohmann::json>(std::move(v))) {}
JsonValue::JsonValue(const JsonValue& o) : v_(o.v_ ? std::make_unique<nlohmann::json>(*o.v_) : nullptr) {}
// Moving takes the pointer and leaves the source empty, so it reads as null afterwards.
JsonValue::JsonValue(JsonValue&& o) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& o) {
  if (this != &o) v_ = o.v_ ? std::make_unique<nlohmann::json>(*o.v_) : nullptr;
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& o) noexcept = default;
JsonValue::~JsonValue() = default;

const nlohmann::json& JsonValue::get() const { return v_ ? *v_ : kNull; }
nlohmann::json& JsonValue::get() {
  if (!v_) v_ = std::make_unique<nlohmann::json>();
  return *v_;
}

bool operator==(const JsonValue& a, const JsonValue& b) { return json_strict_equal(a.get(), b.get()); }

}  // namespace qv::base
