// JSON helpers. nlohmann's == treats 1 and 1.0 as equal; where integers and floats must stay apart
// (parameter equality, record differences) use json_strict_equal.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qv::base {

// Structural equality that keeps integer and float numbers apart (1 != 1.0) and compares
// signed and unsigned integers by value.
bool json_strict_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace qv::base
