/*
 * Turns blending parameters into a ChannelBlend and applies it to one backdrop sample and one
 * source sample at a time, both on a 0 to 1 scale. Parsing happens once and refuses modes that
 * cannot work on a lone channel, so the per-sample path has no errors to report. That path either
 * does the scaled add or subtract or picks a formula by mode, then clamps the result. No state is
 * shared, so samples can be blended in any order.
 */
#include "commands/channel/channel_calc.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
namespace {

using color::BlendMode;

// A full backdrop wins over a zero source, so the order of the tests matters; the second also
// prevents division by zero. Backdrop 0.8 with source 0.5 gives 0.6.
float burn(float t, float s) {
  if (t >= 1.0f) return 1.0f;
  if (s <= 0.0f) return 0.0f;
  return 1.0f - std::fmin(1.0f, (1.0f - t) / s);
}

float dodge(float t, float s) {
  if (t <= 0.0f) return 0.0f;
  if (s >= 1.0f) return 1.0f;
  return std::fmin(1.0f, t / (1.0f - s));
}

// Some formulas leave the 0 to 1 range, such as LinearLight giving -1 for two zeros; the caller
// clamps.
float blend_one(BlendMode mode, float t, float s) {
  switch (mode) {
    case BlendMode::Darken: return std::fmin(t, s);
    case BlendMode::Multiply: return t * s;
    case BlendMode::ColorBurn: return burn(t, s);
    case BlendMode::LinearBurn: return std::fmax(t + s - 1.0f, 0.0f);
    case BlendMode::Lighten: return std::fmax(t, s);
    case BlendMode::Screen: return t + s - t * s;
    case BlendMode::ColorDodge: return dodge(t, s);
    case BlendMode::LinearDodge: return std::fmin(t + s, 1.0f);
    case BlendMode::Overlay: {
      if (t <= 0.5f) return 2.0f * t * s;
      const float u = 2.0f * t - 1.0f;
      return s + u - u * s;
    }
    case BlendMode::SoftLight:
      if (s <= 0.5f) return (1.0f - 2.0f * s) * t * t + 2.0f * t * s;
      return (2.0f * s - 1.0f) * std::sqrt(t) + 2.0f * t * (1.0f - s);
    case BlendMode::HardLight: {
      if (s <= 0.5f) return 2.0f * t * s;
      const float v = 2.0f * s - 1.0f;
      return t + v - v * t;
    }
    // Each half of the source range is stretched to full: 0.25 burns with 0.5, and 0.75 dodges
    // with 0.5.
    case BlendMode::VividLight:
      return s <= 0.5f ? burn(t, 2.0f * s) : dodge(t, 2.0f * (s - 0.5f));
    case BlendMode::LinearLight: return t + 2.0f * s - 1.0f;
    case BlendMode::PinLight: return s <= 0.5f ? std::fmin(t, 2.0f * s) : std::fmax(t, 2.0f * s - 1.0f);
    // The threshold sits just under 1 so that rounding does not turn a sum of one into black.
    case BlendMode::HardMix: return t + s >= 0.999999f ? 1.0f : 0.0f;
    case BlendMode::Difference: return std::fabs(t - s);
    case BlendMode::Exclusion: return t + s - 2.0f * t * s;
    case BlendMode::Subtract: return std::fmax(t - s, 0.0f);
    case BlendMode::Divide:
      if (s <= 0.0f) return t <= 0.0f ? 0.0f : 1.0f;
      return std::fmin(t / s, 1.0f);
    default: return s;
  }
}

// The modes a single channel cannot be blended in: those that need the other channels, and the two that
// are not formulas over one sample (a group's pass-through, dissolve's random pick).
bool whole_colour_mode(BlendMode m) {
  return !color::is_separable(m) || m == BlendMode::PassThrough || m == BlendMode::Dissolve;
}

}  // namespace

base::expected<ChannelBlend, std::string> parse_channel_blend(const nlohmann::json& params) {
  std::string name = "multiply";
  double scale = 1.0, offset = 0.0;
  if (params.is_object()) {
    if (auto it = params.find("blending"); it != params.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = params.find("scale"); it != params.end() && it->is_number()) scale = it->get<double>();
    if (auto it = params.find("offset"); it != params.end() && it->is_number()) offset = it->get<double>();
  }
  ChannelBlend out;
  // A NaN cannot come out of JSON, but an infinite double can come from a huge literal; clamp handles it.
  out.scale = static_cast<float>(std::clamp(scale, 1.0, 2.0));
  // Offset is given in steps of 255, so 51 becomes 0.2.
  out.offset = static_cast<float>(std::clamp(offset, -255.0, 255.0)) / 255.0f;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Caught before the general mode lookup, so that scale and offset apply; the other modes ignore
  // both.
  if (name == "subtract") {
    out.kind = ChannelBlend::Kind::Subtract;
    return out;
  }
  if (name == "add") {
    out.kind = ChannelBlend::Kind::Add;
    return out;
  }
  const auto mode = color::parse_blend_mode(name);
  if (!mode || whole_colour_mode(*mode)) return base::unexpected("unsupported blending `" + name + "`");
  out.kind = ChannelBlend::Kind::Blend;
  out.mode = *mode;
  return out;
}

// Clamping comes after the offset, so a negative difference can be lifted back: 0.2 minus 0.6,
// scale 2, offset 0.5 gives 0.3.
float blend_channel_sample(const ChannelBlend& blend, float t, float s) {
  float v;
  switch (blend.kind) {
    case ChannelBlend::Kind::Add: v = (t + s) / blend.scale + blend.offset; break;
    case ChannelBlend::Kind::Subtract: v = (t - s) / blend.scale + blend.offset; break;
    default: v = blend_one(blend.mode, t, s); break;
  }
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace qv::commands
