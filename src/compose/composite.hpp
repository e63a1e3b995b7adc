// Entry points of the CPU compositor: a rectangle of a document, one layer, one fill layer and the
// effect shape of a layer, composited to display RGB with straight alpha.
//
// Two ways to call: throw-away (composite_region builds and drops its caches per call) or with a
// CompositeContext the caller keeps for one document across calls (exporters, the canvas), so
// prepared vector masks, pattern tiles and memoised effect maps survive. None of these fail; a size
// that cannot be allocated is an internal fault.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "compose/records.hpp"
#include "doc/document.hpp"

namespace qv::compose {

// Every caller composites with the tile edge of Surface.
inline constexpr int32_t kCompositeTileEdge = 256;

RgbaBuffer composite_region(const doc::Document& document, const geom::Rect& rect,
                            int32_t tile_edge = kCompositeTileEdge);
RgbaBuffer composite_document(const doc::Document& document);
RgbaBuffer composite_with_context(const doc::Document& document, const geom::Rect& rect, int32_t tile_edge,
                                  const CompositeContext& ctx);

// One layer over transparency (its masks, effects and Blend If, no clipped layers), as if in an 8-bit
// RGB document whose canvas is `rect`, without patterns.
RgbaBuffer render_layer_region(const doc::Layer& layer, const geom::Rect& rect);

// A fill layer's paint over `rect`, laid out in the layer's visible bounds, with `patterns` to resolve
// pattern fills.
RgbaBuffer render_fill_layer_region(const doc::Layer& layer, const vector::Fill& fill, const geom::Rect& rect,
                                    std::span<const doc::Pattern> patterns);

// The alpha map a layer's effects start from, over `rect` of `document`.
std::vector<float> gpu_layer_shape(const doc::Document& document, const doc::Layer& layer,
                                   const geom::Rect& rect);

// The box {x0, y0, x1, y1} that the CPU effect renderer lays a gradient-painted stroke of `layer` out
// in, so the GPU compositor can put the gradient in the same place; none for other paints, for a layer
// whose effects are off, or when the layer's effect maps hold no box for the stroke's reach.
std::optional<std::array<float, 4>> stroke_gradient_frame(const doc::Document& document,
                                                          const doc::Layer& layer,
                                                          const doc::StrokeFx& stroke);

}  // namespace qv::compose
