// A rectangle shaded between the colours of a grid of corners, as the colour fields draw their
// gradients: each corner is one vertex shared by the cells around it.
#pragma once

#include <cstdint>
#include <span>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// Draws `rect` split into `columns` × `rows` cells into the current window, each cell shaded between
// its four corners' colours. `corners` holds the (columns + 1) × (rows + 1) corner colours (packed as
// `toolkit_colour` packs them) row by row from the top left. The draw list gets one vertex per corner
// and two triangles per cell. Nothing is drawn when the counts do not match or a count is below 1.
void paint_shaded_grid(RectF rect, int columns, int rows, std::span<const uint32_t> corners);

}  // namespace qv::ui
