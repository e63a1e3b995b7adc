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

// The format a fill layer of the context's document holds its paint in: that of the document's pixel
// layers, whose pixels a saved file stores for it.
raster::PixelFormat fill_layer_format(const CompositeContext& ctx);

// Display RGBA as a layer of `format` shows it: taken into the format's mode, stored at its depth and
// read back. A fill is blended from this, not from its paint's own RGB, so that in every mode and depth
// it blends the colour it shows in Normal and the pixels its saved file holds.
color::Rgba shown_in_format(const color::Rgba& rgba, raster::PixelFormat format);
// True where that changes nothing (RGB at 32 bits keeps display RGBA as it is).
bool shown_unchanged(raster::PixelFormat format);
void show_in_format(RgbaBuffer& buffer, raster::PixelFormat format);

// A fill layer's paint over `rect` as the layer shows it in the context's document (render_fill laid
// out in the layer's visible bounds, then show_in_format).
RgbaBuffer render_fill_layer(const doc::Layer& layer, const vector::Fill& fill, const geom::Rect& rect,
                             const CompositeContext& ctx);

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
