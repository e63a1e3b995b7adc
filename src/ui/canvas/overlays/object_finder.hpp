// The Object Finder's highlight on the canvas: the tinted mask of the object under the pointer, as the
// segmenter last answered for it, stretched over the square of the model's image from document (0, 0).
// The texture is made once and replaced in place with each new answer; it goes with the highlight.
#pragma once

#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui {

struct AppState;

// The highlight as one textured square in `out` (emptied first), or nothing while there is none;
// records what was drawn in `state.canvas.object_finder`.
void object_finder_overlay(AppState& state, CanvasTextureStore& store, const CanvasMapping& map,
                           OverlayShapes& out);

}  // namespace qv::ui
