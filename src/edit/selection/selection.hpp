// Pixel selections as commands build them: one-byte grey coverage surfaces, rectangles filled with shared
// tiles, and the selection brought back from history. Coverage reading, combining and reshaping live
// in algo/coverage.hpp.
#pragma once

#include <cstdint>
#include <optional>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::edit {

// An empty 8-bit grey selection surface (default 0, unselected).
raster::Surface new_selection_surface();
// Sets every pixel of `rect` to `value`; whole tiles inside the rectangle share one tile.
void fill_rect_shared(raster::Surface& surface, const geom::Rect& rect, float value);

// The selection with tiles at 0 dropped; none when it selects nothing.
std::optional<raster::Surface> nonempty_selection(raster::Surface s);

// The selection of the newest undo state that had one (tiles shared), for bringing a dropped selection
// back; none without an active document, while the current document has a selection, or when no undo
// state had one. Redo states are not searched.
std::optional<raster::Surface> last_selection_in_history(const engine::Engine& engine);

}  // namespace qv::edit
