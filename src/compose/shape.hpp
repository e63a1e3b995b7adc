// Fill and stroke of a stroked shape layer as two separate RGBA8 surfaces, so the compositor can draw
// clipped layers into the fill alone; cached process-wide.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "vector/shape_content.hpp"

namespace qv::compose {

inline constexpr size_t kShapeCacheEntries = 32;

// (fill surface, stroke surface) of the shape over `rect`; none for a shape without a stroke. With a
// stored rendering, the stroke is rebuilt from the stored pixels wherever they can be told apart from
// the fill, so it matches what was stored.
std::optional<std::pair<raster::Surface, raster::Surface>> render_shape_surfaces(const vector::ShapeContent& shape,
                                                                                  const geom::Rect& rect);

size_t shape_cache_size();
void shape_cache_clear();
uint64_t shape_cache_misses();

}  // namespace qv::compose
