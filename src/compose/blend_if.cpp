// Blend If ranges and channel restrictions.
#include "compose/blend_if.hpp"

#include <algorithm>

#include "color/luma.hpp"

namespace qv::compose {

namespace {

bool blend_if_mode(raster::ColorMode mode) {
  return mode == raster::ColorMode::Grayscale || mode == raster::ColorMode::Rgb || mode == raster::ColorMode::Duotone;
}

// Multiplies two ramps: one rises from 0 at b0 to 1 at b1, the other falls from 1 at w0 to 0 at
// w1. With black {50, 100} and white {200, 255}, v = 75 gives 0.5 x 1 = 0.5. When two ends
// coincide the ramp becomes a hard step that still admits the end value, which also avoids a
// division by zero.
float half_weight(const doc::BlendRange& r, float v) {
  const float b0 = r.black[0], b1 = r.black[1], w0 = r.white[0], w1 = r.white[1];
  const float black = b1 > b0 ? std::clamp((v - b0) / (b1 - b0), 0.0f, 1.0f) : (v >= b0 ? 1.0f : 0.0f);
  const float white = w1 > w0 ? std::clamp((w1 - v) / (w1 - w0), 0.0f, 1.0f) : (v <= w1 ? 1.0f : 0.0f);
  return black * white;
}

// A list shorter than the index asked for counts as neutral there. The neutral entry is static
// because a reference to it is returned.
const doc::BlendIfChannel& entry(const doc::BlendIf& bi, size_t i) {
  static const doc::BlendIfChannel kNeutral{};
  return i < bi.ranges.size() ? bi.ranges[i] : kNeutral;
}

}  // namespace

std::optional<std::array<float, 3>> channel_restriction_weights(const doc::Layer& layer, raster::ColorMode mode) {
  const uint32_t bits = layer.excluded_channels;
  if (bits == 0) return std::nullopt;
  std::array<float, 3> w{1, 1, 1};
  switch (mode) {
    case raster::ColorMode::Grayscale:
    case raster::ColorMode::Duotone:
      // The single channel is spread over r, g and b, so bit 0 clears all three.
      if (bits & 1u) w = {0, 0, 0};
      break;
    case raster::ColorMode::Rgb:
      for (int c = 0; c < 3; ++c)
        if (bits & (1u << c)) w[c] = 0;
      break;
    default: return std::nullopt;
  }
  // Bits beyond the mode's channels exclude nothing: 8 in Rgb leaves all weights at 1.
  if (w[0] == 1 && w[1] == 1 && w[2] == 1) return std::nullopt;
  return w;
}

bool layer_has_blend_if(const doc::Layer& layer, raster::ColorMode mode) {
  if (!blend_if_mode(mode)) return false;
  for (const auto& e : layer.blend_if.ranges)
    if (!(e == doc::BlendIfChannel{})) return true;
  return false;
}

float blend_if_weight(const doc::BlendIf& bi, raster::ColorMode mode, const color::Rgba* layer_color,
                      const color::Rgba* underlying_color) {
  float w = 1.0f;
  const bool rgb = mode == raster::ColorMode::Rgb;
  for (int which = 0; which < 2; ++which) {
    const color::Rgba* c = which == 0 ? layer_color : underlying_color;
    if (!c) continue;
    auto half = [&](size_t i) -> const doc::BlendRange& {
      return which == 0 ? entry(bi, i).this_layer : entry(bi, i).underlying;
    };
    // Ranges are compared on a 0..255 scale, so out-of-range colours are clamped before scaling.
    const float r = std::clamp((*c)[0], 0.0f, 1.0f) * 255.0f;
    if (rgb) {
      const float g = std::clamp((*c)[1], 0.0f, 1.0f) * 255.0f;
      const float b = std::clamp((*c)[2], 0.0f, 1.0f) * 255.0f;
      const float grey = color::luma(r, g, b);
      // The order must match the entries of the ranges: composite grey first, then r, g, b.
      const float vals[4] = {grey, r, g, b};
      for (size_t i = 0; i < 4; ++i) {
        w *= half_weight(half(i), vals[i]);
        if (w <= 0.0f) return 0.0f;
      }
    } else {
      // Entries 0 and 1 both test the one grey value, so their weights multiply.
      for (size_t i = 0; i < 2; ++i) {
        w *= half_weight(half(i), r);
        if (w <= 0.0f) return 0.0f;
      }
    }
  }
  return w;
}

// Mixing premultiplied keeps a transparent backdrop's colour out of the result: backdrop alpha 0,
// result alpha 0.8 and w = 0.5 give alpha 0.4 with the result's colour unchanged.
color::Rgba blend_if_mix(const color::Rgba& b, const color::Rgba& r, float w) {
  const float a = b[3] + w * (r[3] - b[3]);
  // Written negated so that a NaN alpha also ends here, before the division.
  if (!(a > 0.0f)) return {0, 0, 0, 0};
  color::Rgba out;
  for (int i = 0; i < 3; ++i) out[i] = std::clamp((b[i] * b[3] + w * (r[i] * r[3] - b[i] * b[3])) / a, 0.0f, 1.0f);
  out[3] = a;
  return out;
}

}  // namespace qv::compose
