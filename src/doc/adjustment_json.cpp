// Curve points and levels channels as JSON.
#include "doc/adjustment_json.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::doc {

// Starting from an explicit array makes an empty curve come out as [] and not as null.
nlohmann::json curve_points_to_value(const Curve& points) {
  nlohmann::json out = nlohmann::json::array();
  for (const CurvePoint& p : points)
    out.push_back({{"input", base::json_f32(p.input)}, {"output", base::json_f32(p.output)}});
  return out;
}

// A braced list of pairs that each start with a string becomes a JSON object, whose keys
// nlohmann::json keeps sorted by name.
nlohmann::json levels_channel_to_value(const LevelsChannel& c) {
  return {{"in_black", base::json_f32(c.in_black)},
          {"in_white", base::json_f32(c.in_white)},
          {"gamma", base::json_f32(c.gamma)},
          {"out_black", base::json_f32(c.out_black)},
          {"out_white", base::json_f32(c.out_white)}};
}

}  // namespace qv::doc
