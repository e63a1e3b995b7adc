// Blend If and channel restrictions: after a layer is composited, excluded colour channels go back to
// the backdrop's values and Blend If fades the layer out where its colour or the colour beneath lies
// outside the layer's ranges. Both act in Grayscale, Duotone and Rgb documents only.
#pragma once

#include <array>
#include <optional>

#include "color/color.hpp"
#include "doc/layer.hpp"
#include "raster/pixel_format.hpp"

namespace qv::compose {

// Per colour channel (r, g, b): 1 kept, 0 excluded. None when nothing is excluded or the mode ignores it.
std::optional<std::array<float, 3>> channel_restriction_weights(const doc::Layer& layer, raster::ColorMode mode);

bool layer_has_blend_if(const doc::Layer& layer, raster::ColorMode mode);

// Weight (0..1) of the layer's result at one pixel from its own colour and the colour beneath (either
// may be absent).
float blend_if_weight(const doc::BlendIf& blend_if, raster::ColorMode mode, const color::Rgba* layer_color,
                      const color::Rgba* underlying_color);

// The result pixel pulled back towards the backdrop by 1 - W, in premultiplied form.
color::Rgba blend_if_mix(const color::Rgba& backdrop, const color::Rgba& result, float weight);

}  // namespace qv::compose
