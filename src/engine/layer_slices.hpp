// Layer-based slices follow their layers: the bounds a layer gives its slice, and the refresh after a
// command that moves each such slice onto its layer or drops it with its layer.
#pragma once

#include "doc/layer.hpp"
#include "geom/geom.hpp"

namespace qv::engine {

struct DocumentSlot;

// A raster's content bounds, an artboard's rectangle, the union over a plain group's visible
// children, a rendered text, shape or smart object's content; empty for adjustments and fills. Grown
// by the effects' extent on every side while effects are on and one is enabled; never clipped.
geom::Rect layer_slice_bounds(const doc::Layer& layer);

// Moves every layer-based slice of the slot's document onto its layer's bounds grown by its outsets,
// and removes those whose layer is gone, without an undo step. Nothing is copied when nothing moves.
void refresh_layer_slices(DocumentSlot& slot);

}  // namespace qv::engine
