#include "base/json_value.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/pretty_json_writer.hpp"

namespace qv::base {
namespace {
const nlohmann::json kNull;
}

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const nlohmann::json& v) : v_(std::make_unique<nlohmann::json>(v)) {}
JsonValue::JsonValue(nlohmann::json&& v) : v_(std::make_unique<nlohmann::json>(std::move(v))) {}
JsonValue::JsonValue(const JsonValue& o) : v_(o.v_ ? std::make_unique<nlohmann::json>(*o.v_) : nullptr) {}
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

void write_json_value(PrettyJsonWriter& w, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_json_value(w, it.value());
      }
      w.end_object();
      return;
    case T::array:
      w.begin_array();
      for (const auto& e : v) write_json_value(w, e);
      w.end_array();
      return;
    case T::string: w.string(v.get_ref<const std::string&>()); return;
    case T::boolean: w.boolean(v.get<bool>()); return;
    case T::number_unsigned: w.u64(v.get<uint64_t>()); return;
    case T::number_integer: w.i64(v.get<int64_t>()); return;
    case T::number_float: w.f64(v.get<double>()); return;
    default: w.null(); return;
  }
}

}  // namespace qv::base
