// How "image.applyImage" and "image.calculations" combine a source channel with a target channel:
// the reading of "blending", "scale" and "offset" and the per-sample formula.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/expected.hpp"
#include "color/blend.hpp"

namespace qv::commands {

struct ChannelBlend {
  enum class Kind : uint8_t { Blend = 0, Add = 1, Subtract = 2 };
  Kind kind = Kind::Blend;
  color::BlendMode mode = color::BlendMode::Multiply;  // read when kind is Blend
  float scale = 1.0f;                                  // divisor of add and subtract, 1..2
  float offset = 0.0f;                                 // added after add and subtract, -1..1
  friend bool operator==(const ChannelBlend&, const ChannelBlend&) = default;
};

// Missing or mistyped members read as "multiply", scale 1 and offset 0 (levels, divided by 255 after
// clamping to +-255). Modes that need the whole colour (Darker/Lighter Color, Hue, Saturation, Color,
// Luminosity) and Pass Through and Dissolve have no meaning for one channel: "unsupported blending
// `{name}`" with the name lower-cased.
base::expected<ChannelBlend, std::string> parse_channel_blend(const nlohmann::json& params);

// The combined sample of target `t` and source `s`, clamped to 0..1.
float blend_channel_sample(const ChannelBlend& blend, float t, float s);

}  // namespace qv::commands
