// The compositor's entry into layer effects: how far a layer's effects reach, the layer's effect maps
// and the compositing of a layer with its effects around it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "compose/placement.hpp"
#include "compose/records.hpp"
#include "doc/layer.hpp"

namespace qv::compose {

// How many pixels the enabled effects of a layer may reach beyond its pixels: the largest reach of its
// enabled items (finite values only), clamped to 0..512, rounded up, plus 2. The master switch is not
// looked at.
int32_t effects_extent(const doc::Layer& layer);

// Whether the layer has effects to render: its style's master switch is on and at least one item is
// enabled.
bool has_enabled_effects(const doc::Layer& layer);

// The stroke of a shape layer rendered apart from its fill, with the layer's mask coverage that is not
// yet applied to the content or the stroke.
struct ShapeStrokePart {
  std::optional<RgbaBuffer> stroke;
  std::optional<std::vector<float>> mask;
};

// The layer's effect maps for the context, through the context's memo and the process-wide effect
// cache (fx_cache.hpp). Never null.
std::shared_ptr<const FxMaps> layer_fx_maps(const doc::Layer& layer, const CompositeContext& ctx);

// Lays the layer's effects below, into and above its content and writes the styled layer into
// `backdrop` at the layer's opacity. `content` covers the working rectangle; `fx` are the layer's maps
// (any rectangle: they are cropped to the content's); gradients of effects are laid out in
// `reference_box`, whose corner is also where linked patterns start unless the style has a reference
// point. Changes only `backdrop`. Blend If and excluded channels are the caller's business.
void composite_with_effects(const doc::Layer& layer, const RgbaBuffer& content, RgbaBuffer& backdrop,
                            const FxMaps* fx, const geom::Rect& reference_box, const PatternCache* patterns,
                            const ShapeStrokePart& shape_parts);

// Where a layer's effect paints start (linked patterns): the style's reference point when it has one,
// else the corner of `reference_box`.
geom::Point effect_origin(const doc::Layer& layer, const geom::Rect& reference_box);

// The box a stroke effect's gradient is laid out in: the maps' box for the stroke's outward reach, else
// `reference_box`.
geom::Rect stroke_paint_box(const FxMaps& fx, const doc::StrokeFx& stroke, const geom::Rect& reference_box);

// How a pattern overlay's tile lies over the document for the effect origin `origin`.
Placement pattern_overlay_placement(const doc::PatternOverlay& overlay, geom::Point origin);

// The share of an edge pixel an outside stroke may still fill, where the shape's outline covers `cov`
// of the pixel and the finished layer has alpha `l`.
float outline_share(float cov, float l);

// How far a stroke's band reaches into the shape and out of it: Inside all inward, Outside all
// outward, Center half each.
float stroke_inward(const doc::StrokeFx& s);
float stroke_outward(const doc::StrokeFx& s);

}  // namespace qv::compose
