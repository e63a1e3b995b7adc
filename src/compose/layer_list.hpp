// The layer walk: a list of sibling layers composited bottom to top into a buffer that holds the
// backdrop, with clipping runs, artboards, pass-through and isolated groups, adjustment layers, layers
// with effects, Dissolve, fill opacity, channel restrictions, Blend If and the quantisation after
// adjustment layers; plus where a layer's own pixels and its effect shape come from.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "color/blend.hpp"
#include "compose/records.hpp"
#include "doc/layer.hpp"

namespace qv::compose {

void composite_layer_list(std::span<const doc::Layer> layers, RgbaBuffer& dst, const CompositeContext& ctx);

// `base` with the clipped layers `run` that follow it.
void composite_layer(const doc::Layer& base, std::span<const doc::Layer> run, RgbaBuffer& dst,
                     const CompositeContext& ctx);

// Draws one clipped layer into its base's buffer; the base keeps its alpha.
void composite_clipped_layer(const doc::Layer& layer, RgbaBuffer& base, const CompositeContext& ctx);

// Blends `src` into `dst` (same rectangle) where src has alpha. Dissolve tosses a coin per canvas
// position, so its pattern does not depend on tiling.
void blend_into(RgbaBuffer& dst, const RgbaBuffer& src, color::BlendMode mode, float opacity, float gamma);

// The layer's pixels over `rect` with alpha times its mask coverage; none for adjustment layers.
std::optional<RgbaBuffer> render_layer_content(const doc::Layer& layer, const geom::Rect& rect,
                                               const CompositeContext& ctx);

// The box a layer's effect gradients are laid out in, whose corner is where its linked patterns start:
// a shape layer's path bounds, else the layer's bounds on the canvas.
geom::Rect effect_frame(const doc::Layer& layer, const CompositeContext& ctx);

// The alpha map the layer's effects are built from, one value per pixel of `rect`.
std::vector<float> layer_shape(const doc::Layer& layer, const geom::Rect& rect, const CompositeContext& ctx);

// A layer list that is nothing but 8-bit RGBA pixel layers blended Normal (no masks, clipping,
// effects, Blend If, channel restrictions, groups or adjustments), which the compositor can then draw
// straight into the rows of its output. Layers are bottom to top, with their opacity.
struct Rgba8Layer {
  const doc::Layer* layer = nullptr;
  const raster::Surface* surface = nullptr;
  float opacity = 1.0f;
};
std::optional<std::vector<Rgba8Layer>> plain_rgba8_stack(std::span<const doc::Layer> layers,
                                                         const CompositeContext& ctx);

// The stack composited over transparency into `block` (inside one surface tile) of an output whose
// pixel (x, y) is at out + 4 * ((y - origin_y) * stride + (x - origin_x)). Every pixel of the block is
// written, with the bits composite_layer_list gives for the same layers over transparency.
void composite_rgba8_block(std::span<const Rgba8Layer> stack, const geom::Rect& block, float* out,
                           int32_t origin_x, int32_t origin_y, int64_t stride);

// Pulls `result` back towards `backdrop` (same rectangle) by the layer's Blend If weights.
void apply_blend_if(const doc::Layer& layer, const RgbaBuffer& backdrop, RgbaBuffer& result,
                    const CompositeContext& ctx);

}  // namespace qv::compose
