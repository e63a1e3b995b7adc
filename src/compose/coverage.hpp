// What layer buffers are made of: fill rendering, the fill and stroke parts of stroked shapes, and the
// per-pixel coverage of a layer's pixel mask and vector mask (vector masks prepared once per context).
#pragma once

#include <optional>
#include <vector>

#include "compose/records.hpp"
#include "doc/layer.hpp"
#include "vector/fill.hpp"

namespace qv::compose {

// One value per pixel of the requested rectangle, 1 fully revealed; none when no mask acts.
using Coverage = std::optional<std::vector<float>>;

Coverage layer_coverage(const doc::Layer& layer, const geom::Rect& rect, const CompositeContext& ctx);

// Solid, gradient or pattern paint over `rect`; gradients are laid out in `box`, linked patterns start at
// its corner. A pattern that cannot be found renders transparent.
RgbaBuffer render_fill(const vector::Fill& fill, const geom::Rect& rect, const geom::Rect& box,
                       const PatternCache* patterns);

struct ShapeParts {
  RgbaBuffer fill;
  RgbaBuffer stroke;
  Coverage coverage;  // not yet applied to either part
};

// Only for a shape layer with a stroke.
std::optional<ShapeParts> render_shape_parts(const doc::Layer& layer, const geom::Rect& rect,
                                             const CompositeContext& ctx);

// True when a mask of the layer is feathered, so its coverage comes from the whole-canvas raster.
bool layer_mask_feathered(const doc::Layer& layer);

}  // namespace qv::compose
