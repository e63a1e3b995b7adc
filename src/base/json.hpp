// JSON helpers. nlohmann's == treats 1 and 1.0 as equal; where integers and floats must stay apart
// (parameter equality, record differences) use json_strict_equal.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace qv::base {

// Structural equality that keeps integer and float numbers apart (1 != 1.0) and compares
// signed and unsigned integers by value.
bool json_strict_equal(const nlohmann::json& a, const nlohmann::json& b);

// The member under `key` of a JSON object, a null member too; null when there is none or the value is
// not an object.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key);
// Whether the object's member under `key` is the boolean true (anything else, or no member, is false).
bool json_flag(const nlohmann::json& object, std::string_view key);

// A 32-bit float as a JSON number, widened exactly (0.1f is 0.10000000149011612); a value that is not
// finite becomes null, which the record readers take as absent.
nlohmann::json json_f32(float v);
// A 64-bit float as a JSON number; null when it is not finite.
nlohmann::json json_f64(double v);
// Two f32 values (a point, a size, a range) as [first, second], each as json_f32 writes it.
nlohmann::json json_from_f32_pair(const std::array<float, 2>& pair);
nlohmann::json json_from_f32_pair(float first, float second);
// Two f64 values as [first, second], each as json_f64 writes it.
nlohmann::json json_from_f64_pair(double first, double second);

// The value of JSON text whose every fraction is an f32's shortest text (what the record writers write
// for f32 members), each such number read as that f32 and widened exactly; integers stay integers.
// Null for text that does not parse.
nlohmann::json json_from_f32_text(std::string_view text);

// What turns `from` into `to` as a merge patch (RFC 7386): nothing when they are strictly equal; for two
// objects, the members of `to` that are new or differ (objects compared member by member, the rest
// whole) and null for each member only `from` has, so laying the result over `from` gives `to`
// exactly (`to` holding no nulls); otherwise `to` itself.
std::optional<nlohmann::json> json_value_diff(const nlohmann::json& from, const nlohmann::json& to);

}  // namespace qv::base
