// Perspective warp planes to JSON.
#include "algo/perspective_planes_json.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::algo {

namespace {
nlohmann::json corners(const std::array<geom::Point, 4>& quad) {
  nlohmann::json out = nlohmann::json::array();
  for (const geom::Point& p : quad) out.push_back(nlohmann::json::array({base::json_f64(p.x), base::json_f64(p.y)}));
  return out;
}
}  // namespace

nlohmann::json plane_list_to_value(std::span<const PlaneQuad> planes) {
  nlohmann::json out = nlohmann::json::array();
  out.get_ref<nlohmann::json::array_t&>().reserve(planes.size());
  for (const PlaneQuad& p : planes) out.push_back({{"src", corners(p.src)}, {"dst", corners(p.dst)}});
  return out;
}

}  // namespace qv::algo
