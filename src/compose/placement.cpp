// Pattern placement.
#include "compose/placement.hpp"

#include <cmath>
#include <numbers>

namespace qv::compose {

Placement new_placement(const geom::Rect& box, bool linked, double ox, double oy, double scale, double angle_deg) {
  Placement p;
  // An empty box offers no corner to anchor at, so a linked pattern then starts from the canvas
  // origin.
  const double cx = box.empty() ? 0.0 : box.x0;
  const double cy = box.empty() ? 0.0 : box.y0;
  p.origin_x = ox + (linked ? cx : 0.0);
  p.origin_y = oy + (linked ? cy : 0.0);
  const double a = angle_deg * std::numbers::pi / 180.0;
  p.cos = std::cos(a);
  p.sin = std::sin(a);
  // Scale 2 gives 0.5, so ten canvas pixels cover five texels.
  p.inverse_scale = std::isfinite(scale) && scale > 0.001 ? 1.0 / scale : 1.0;
  return p;
}

}  // namespace qv::compose
