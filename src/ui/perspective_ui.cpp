// Perspective Warp's description for the session replies and the status snapshot.
#include "ui/perspective_ui.hpp"

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::ui {

namespace {

// Points keep the array's order, each a two-element [x, y] array.
nlohmann::json quad_json(const std::array<geom::Point, 4>& quad) {
  nlohmann::json out = nlohmann::json::array();
  for (const geom::Point& p : quad) out.push_back({base::json_f64(p.x), base::json_f64(p.y)});
  return out;
}

}  // namespace

nlohmann::json perspective_planes_to_json(std::span<const algo::PlaneQuad> planes) {
  // Made an array up front, so no planes gives [] and not null.
  nlohmann::json out = nlohmann::json::array();
  // Each inner pair starts with a string, so the braces become an object keyed "src" and "dst",
  // not nested arrays.
  for (const algo::PlaneQuad& q : planes) out.push_back({{"src", quad_json(q.src)}, {"dst", quad_json(q.dst)}});
  return out;
}

nlohmann::json perspective_session_json(const PerspectiveWarpSession& s) {
  return {{"layer", s.layer}, {"mode", s.warp ? "warp" : "layout"}, {"planes", perspective_planes_to_json(s.planes)}};
}

}  // namespace qv::ui
