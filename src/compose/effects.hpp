// The compositor's entry into layer effects: how far a layer's effects reach, the layer's effect maps
// and the compositing of a layer with its effects around it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "compose/records.hpp"
#include "doc/layer.hpp"

namespace qv::compose {

// How many pixels the enabled effects of a layer may reach beyond its pixels: the largest reach of its
// enabled items (finite values only), clamped to 0..512, rounded up, plus 2. The master switch is not
// looked at.
int32_t effects_extent(const doc::Layer& layer);

// The stroke of a shape layer rendered apart from its fill, with the layer's mask coverage that is not
// yet applied to the content or the stroke.
struct ShapeStrokePart {
  std::optional<RgbaBuffer> stroke;
  std::optional<std::vector<float>> mask;
};

// The layer's effect maps for the context, or null while no effect renderer is present.
std::shared_ptr<const FxMaps> layer_fx_maps(const doc::Layer& layer, const CompositeContext& ctx);

// Lays the layer's effects below and above its content and blends the content into `backdrop` with
// the layer's mode, opacity, fill opacity and type-layer gamma. Until effect maps are rendered the
// effects themselves draw nothing and the layer is blended as it would be without them.
void composite_with_effects(const doc::Layer& layer, const RgbaBuffer& content, RgbaBuffer& backdrop,
                            const FxMaps* fx, const geom::Rect& reference_box, const PatternCache* patterns,
                            const ShapeStrokePart& shape_parts);

}  // namespace qv::compose
