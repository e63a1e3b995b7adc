// Where a pattern lies on the canvas: the placement that fill layers, pattern overlays and the pattern
// commands share.
#pragma once

#include "geom/geom.hpp"

namespace qv::compose {

// A pixel centre (x, y) samples the pattern at ((x - origin) rotated by the angle) * inverse_scale.
struct Placement {
  double origin_x = 0;
  double origin_y = 0;
  double cos = 1;
  double sin = 0;
  double inverse_scale = 1;
};

// Anchored at the reference box's corner when `linked` (the canvas origin otherwise) plus the offset;
// a scale that is not finite or not above 0.001 samples at scale 1.
Placement new_placement(const geom::Rect& box, bool linked, double offset_x, double offset_y, double scale,
                        double angle_deg);

}  // namespace qv::compose
