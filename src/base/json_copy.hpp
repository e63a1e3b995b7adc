// Copying one optional member into a JSON object, as editors that rebuild a parameter object key by key
// need.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace qv::base {

// With a value, a deep copy of it under `key` of `object` (replacing an earlier one; a non-object becomes
// an empty object first); without one, nothing changes.
void json_copy_if_present(nlohmann::json& object, std::string_view key, const std::optional<nlohmann::json>& value);

}  // namespace qv::base
