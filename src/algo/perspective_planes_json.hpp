// The planes of a perspective warp as command replies give them: [{"src": [[x, y] x 4], "dst": ...}]
// in stored order, a coordinate that is not finite null; and the reader that takes them back, with the
// point reader and the JSON kind names its messages use, shared with the warp commands' other readers.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/perspective_planes.hpp"
#include "base/expected.hpp"

namespace qv::algo {

nlohmann::json plane_list_to_value(std::span<const PlaneQuad> planes);

// "null", "boolean", "string", "array", "object", "binary", "discarded" or "number".
std::string_view json_kind_name(const nlohmann::json& value);

// Two numbers [x, y]: "{where}: expected an array of numbers, found {kind}", "{where}: expected a number,
// found {kind}" or "{where}: expected two numbers, found {n}" otherwise.
base::expected<std::array<double, 2>, std::string> json_point(std::string_view where, const nlohmann::json& value);

// The planes of an array of {"src", "dst"} objects or [src, dst] pairs, four [x, y] corners each; the first
// element that does not read fails, named: "plane {i}: `src`: missing", "plane {i}: expected an object or
// a [src, dst] pair, found {kind}", "plane {i}: `dst`: expected four [x, y] corners" or a corner's point
// text. Not an array: "planes: expected an array, found {kind}". Values are not checked for finiteness.
base::expected<std::vector<PlaneQuad>, std::string> plane_list_from_value(const nlohmann::json& value);

}  // namespace qv::algo
