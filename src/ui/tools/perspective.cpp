// Perspective Warp's description for the session replies and the status snapshot.
#include "ui/tools/perspective.hpp"

#include "algo/perspective_planes_json.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>


namespace qv::ui {

void move_plane_corners(PerspectiveWarpSession& s, std::span<const PlaneCorner> corners, geom::Point p) {
  for (const auto& [plane, corner] : corners) {
    if (plane >= s.planes.size() || corner > 3) continue;
    algo::PlaneQuad& q = s.planes[plane];
    q.dst[corner] = p;
    if (!s.warp) q.src[corner] = p;
  }
}

geom::Point snap_to_plane_corner(std::span<const algo::PlaneQuad> planes, geom::Point p, double tolerance,
                                 std::span<const PlaneCorner> skip) {
  for (uint64_t plane = 0; plane < planes.size(); ++plane)
    for (uint64_t corner = 0; corner < 4; ++corner) {
      if (std::find(skip.begin(), skip.end(), PlaneCorner{plane, corner}) != skip.end()) continue;
      const geom::Point c = planes[plane].src[corner];
      if (std::hypot(p.x - c.x, p.y - c.y) <= tolerance) return c;
    }
  return p;
}

nlohmann::json perspective_session_json(const PerspectiveWarpSession& s) {
  return {{"layer", s.layer}, {"mode", s.warp ? "warp" : "layout"}, {"planes", algo::plane_list_to_value(s.planes)}};
}

}  // namespace qv::ui
