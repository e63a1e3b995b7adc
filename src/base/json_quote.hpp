// Quoting a parameter value in an error text or a key: the one way messages show a value as JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace qv::base {

// Compact JSON as dump() writes it, except that bytes which are not UTF-8 (a string from an action, a
// script or a plug-in) become U+FFFD instead of throwing.
std::string json_for_message(const nlohmann::json& value);

}  // namespace qv::base
