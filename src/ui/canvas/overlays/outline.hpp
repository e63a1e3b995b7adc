// The selection outline as axis-aligned segments along the border between selected and unselected
// cells of a mask, over one rectangle at a cell size the zoom chooses (one pixel up close, larger when
// zoomed out, so the outline stays cheap and readable).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::ui {

using OutlineSegment = std::array<int32_t, 4>;  // xa, ya, xb, yb; horizontal (ya = yb) or vertical (xa = xb)

// Horizontal segments first, then vertical ones, each in scan order; a cell counts as selected when its
// sample point lies in the rectangle and the mask's first channel there is above 0.5. Step 0 is 1.
std::vector<OutlineSegment> mask_outline_segments(const raster::Surface& mask, const geom::Rect& rect, uint32_t step);

}  // namespace qv::ui
