// A JSON value held by value in records that many files include (layer and document records, text
// style sheets), without pulling nlohmann's full header into them. Copies are deep; equality keeps
// integers and floats apart (json_strict_equal).
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>

namespace qv::base {

class JsonValue {
 public:
  JsonValue();  // null
  JsonValue(const nlohmann::json& v);
  JsonValue(nlohmann::json&& v);
  JsonValue(const JsonValue& o);
  JsonValue(JsonValue&& o) noexcept;
  JsonValue& operator=(const JsonValue& o);
  JsonValue& operator=(JsonValue&& o) noexcept;
  ~JsonValue();

  // The held value; null when nothing was stored.
  const nlohmann::json& get() const;
  nlohmann::json& get();

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  std::unique_ptr<nlohmann::json> v_;
};

}  // namespace qv::base
