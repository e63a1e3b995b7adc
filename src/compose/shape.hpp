// Fill and stroke of a stroked shape layer as two separate RGBA8 surfaces, so the compositor can draw
// clipped layers into the fill alone; cached process-wide.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "compose/pattern.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "vector/shape_content.hpp"
#include "vector/shape_render.hpp"

namespace qv::compose {

inline constexpr size_t kShapeCacheEntries = 32;

// (fill surface, stroke surface) of the shape over `rect`; none for a shape without a stroke. With a
// stored rendering, the stroke is rebuilt from the stored pixels wherever they can be told apart from
// the fill, so it matches what was stored. Pattern paints are resolved through `patterns` (none: they
// paint nothing).
std::optional<std::pair<raster::Surface, raster::Surface>> render_shape_surfaces(
    const vector::ShapeContent& shape, const geom::Rect& rect, const PatternCache* patterns = nullptr);

// Pattern paints of shapes through `patterns` (which must outlive every use of the resolver): by the
// paint's id, then its name; linked patterns start at the corner of the shape's pixel box.
vector::PatternResolver shape_pattern_resolver(const PatternCache& patterns);

// The shape's stored rendering in `format` over `rect`, pattern paints resolved in `patterns` (the
// document's list).
raster::Surface rasterize_shape(const vector::ShapeContent& shape, raster::PixelFormat format, const geom::Rect& rect,
                                std::span<const doc::Pattern> patterns);

size_t shape_cache_size();
void shape_cache_clear();
uint64_t shape_cache_misses();

}  // namespace qv::compose
