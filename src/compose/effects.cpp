// Reach of layer effects and the compositor's call into effect rendering.
#include "compose/effects.hpp"

#include <cmath>

#include "compose/layer_list.hpp"
#include "compose/pixel.hpp"

namespace qv::compose {

int32_t effects_extent(const doc::Layer& layer) {
  float largest = 0.0f;
  auto take = [&](float reach) {
    if (std::isfinite(reach)) largest = std::max(largest, reach);
  };
  for (const auto& fx : layer.effects.items) {
    if (!doc::effect_enabled(fx)) continue;
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, doc::DropShadow> || std::is_same_v<T, doc::InnerShadow> ||
                        std::is_same_v<T, doc::Satin>) {
            take(e.distance + e.size);
          } else if constexpr (std::is_same_v<T, doc::OuterGlow> || std::is_same_v<T, doc::InnerGlow> ||
                               std::is_same_v<T, doc::StrokeFx>) {
            take(e.size);
          } else if constexpr (std::is_same_v<T, doc::Bevel>) {
            take(e.size + e.soften);
          }
        },
        fx);
  }
  return static_cast<int32_t>(std::ceil(std::min(std::max(largest, 0.0f), 512.0f))) + 2;
}

std::shared_ptr<const FxMaps> layer_fx_maps(const doc::Layer&, const CompositeContext&) { return nullptr; }

void composite_with_effects(const doc::Layer& layer, const RgbaBuffer& content, RgbaBuffer& backdrop,
                            const FxMaps*, const geom::Rect&, const PatternCache*, const ShapeStrokePart& shape_parts) {
  // No effect is drawn yet: the layer itself is blended as it is without a style. A stroked shape's
  // stroke lies over its fill, and the mask applies to both.
  const float k = layer.opacity * layer.fill_opacity;
  if (shape_parts.stroke) {
    RgbaBuffer fill = content;
    const RgbaBuffer& stroke = *shape_parts.stroke;
    const size_t n = std::min(fill.pixel_count(), stroke.pixel_count());
    for (size_t j = 0; j < n; ++j) {
      const Rgba& f = *reinterpret_cast<const Rgba*>(fill.px(j));
      Rgba o = composite(BlendMode::Normal, f, *reinterpret_cast<const Rgba*>(stroke.px(j)), 1.0f);
      if (shape_parts.mask && j < shape_parts.mask->size()) o[3] *= (*shape_parts.mask)[j];
      std::copy(o.begin(), o.end(), fill.px(j));
    }
    blend_into(backdrop, fill, layer.blend, k, 1.0f);
    return;
  }
  const bool text = doc::layer_kind(layer.content) == doc::LayerKind::Text;
  blend_into(backdrop, content, layer.blend, k, text ? text_gamma() : 1.0f);
}

}  // namespace qv::compose
