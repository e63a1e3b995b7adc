// JSON helpers. nlohmann's == treats 1 and 1.0 as equal; where integers and floats must stay apart
// (parameter equality, record differences) use json_strict_equal.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qv::base {

// Structural equality that keeps integer and float numbers apart (1 != 1.0) and compares
// signed and unsigned integers by value.
bool json_strict_equal(const nlohmann::json& a, const nlohmann::json& b);

// A 32-bit float as a JSON number, widened exactly (0.1f is 0.10000000149011612); a value that is not
// finite becomes null, which the record readers take as absent.
nlohmann::json json_f32(float v);
// A 64-bit float as a JSON number; null when it is not finite.
nlohmann::json json_f64(double v);

}  // namespace qv::base
