/*
 * Sets one object member from an optional value; an absent value leaves even a non-object target
 * untouched.
 */
#include "base/json_copy.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace qv::base {

void json_copy_if_present(nlohmann::json& object, std::string_view key, const std::optional<nlohmann::json>& value) {
  if (!value) return;
  if (!object.is_object()) object = nlohmann::json::object();
  object[std::string(key)] = *value;
}

}  // namespace qv::base
