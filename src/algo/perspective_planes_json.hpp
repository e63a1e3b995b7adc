// The planes of a perspective warp as command replies give them: [{"src": [[x, y] x 4], "dst": ...}]
// in stored order, a coordinate that is not finite null.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>

#include "algo/perspective_planes.hpp"

namespace qv::algo {

nlohmann::json plane_list_to_value(std::span<const PlaneQuad> planes);

}  // namespace qv::algo
