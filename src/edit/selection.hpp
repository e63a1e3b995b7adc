// Pixel selections as commands build them: one-byte grey coverage surfaces, rectangles filled with shared
// tiles, coverage read as floats, feathering, and a new shape met with the existing selection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::edit {

// How a new shape meets the existing selection.
enum class SelectionMode : uint8_t { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };

// An empty 8-bit grey selection surface (default 0, unselected).
raster::Surface new_selection_surface();
// Sets every pixel of `rect` to `value`; whole tiles inside the rectangle share one tile.
void fill_rect_shared(raster::Surface& surface, const geom::Rect& rect, float value);

// The selection with tiles at 0 dropped; none when it selects nothing.
std::optional<raster::Surface> nonempty_selection(raster::Surface s);

// One coverage value 0..1 per pixel of `rect`, row-major; zeros without a surface.
std::vector<float> mask_region_f32(const raster::Surface* surface, const geom::Rect& rect);
// The radius of each of the three box passes standing for a Gaussian of sigma = radius / 2: three
// boxes of width w have the variance (w² - 1) / 4. Zero when the blur leaves the values as they are.
uint32_t feather_box_radius(float radius);
// Gaussian-like blur in place (three box passes) with sigma = radius / 2; unchanged for sigma < 0.1.
void feather_mask(std::span<float> values, uint32_t width, uint32_t height, float radius);
// The existing selection met by coverage values over `rect`: replace, add (max), subtract (existing
// minus new, floored at 0), intersect (min). None when every value of the result is 0.
std::optional<raster::Surface> combine_selection(const raster::Surface* existing,
                                                 std::span<const float> values, const geom::Rect& rect,
                                                 SelectionMode mode);

// The selection of the newest undo state that had one (tiles shared), for bringing a dropped selection
// back; none without an active document, while the current document has a selection, or when no undo
// state had one. Redo states are not searched.
std::optional<raster::Surface> last_selection_in_history(const engine::Engine& engine);

}  // namespace qv::edit
