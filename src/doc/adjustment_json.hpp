// The JSON form of the tone records that describe Levels and Curves to a caller: curve points and
// levels channels, with the lower snake case member names they share with the document manifest.
// Every f32 is widened exactly to a double; a value that is not finite is written as null.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "doc/adjustment.hpp"

namespace qv::doc {

// [{"input", "output"}, ...] in stored order; the points are not sorted.
nlohmann::json curve_points_to_value(const Curve& points);
// {"gamma", "in_black", "in_white", "out_black", "out_white"}.
nlohmann::json levels_channel_to_value(const LevelsChannel& channel);

}  // namespace qv::doc
