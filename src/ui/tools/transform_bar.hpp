// The free transform's numbers as the options bar shows them, and the edits its fields make to the
// session: a moved reference point, a scale along the quad's own edges about it, a turn about it.
#pragma once

#include <array>

#include "ui/state/snapshots.hpp"

namespace qv::ui {

// X and Y (the reference point), W and H (the top and left edges against the rectangle's sides, in
// per cent) and A (the top edge's direction in degrees, −180 … 180).
struct TransformReadout {
  double x = 0, y = 0, w = 100, h = 100, angle = 0;
};
TransformReadout transform_readout(const TransformSession& session);

// Moves the quad with the reference point to `pivot`; its shape does not change.
void move_transform_pivot(TransformSession& session, std::array<double, 2> pivot);
// Scales the quad by sx along its top edge and sy along its left edge about the reference point,
// through the map of the unit square onto the quad (so a turned or perspective quad keeps its kind).
// False, nothing changed, when the quad has no such map.
bool scale_transform_quad(TransformSession& session, double sx, double sy);
// Turns the quad by `degrees` about the reference point (clockwise on screen for a positive turn).
void rotate_transform_quad(TransformSession& session, double degrees);

}  // namespace qv::ui
