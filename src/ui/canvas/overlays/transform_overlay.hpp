// The free transform on the canvas: the lifted content's picture mapped onto the quad (or through the
// warp), and over it the box with its eight handles and the reference point, or in warp mode the mesh
// lines and control points. Recomputed from the session every frame; the handles keep their screen
// size at every zoom.
#pragma once

#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui {

struct AppState;

// Writes the overlay's shapes into `out` (cleared first); nothing without a session or its preview.
// The preview's texture is made in `store` on first use. `pixels_per_point`: the display's scale.
void transform_overlay(AppState& state, CanvasTextureStore& store, const CanvasMapping& map, float pixels_per_point,
                       OverlayShapes& out);

}  // namespace qv::ui
