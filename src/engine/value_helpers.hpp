// One-rule routines that turn parameter lists and pixel rows into new lists for single commands:
// palettes from colour ramps, exposure factors, custom kernels, channel combination and row blending.
// None changes its inputs; list results are allocated at their final length.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

namespace qv::engine {

using RampFunction = std::function<std::array<float, 3>(float t)>;

// One RGB entry per index a..b-1: f(i / 255), each component clamped to 0..1, times 255, rounded half
// away from zero in single precision.
std::vector<std::array<uint8_t, 3>> palette_from_ramp(const RampFunction& f, uint32_t a, uint32_t b);

// 2^ev per entry of an "exposures" list; 1.0 for an entry that is not a number (or not a list).
std::vector<double> exposure_factors(const nlohmann::json& exposures);
// log2(entry / reference) per entry.
std::vector<double> relative_ev(std::span<const double> values, double reference);
// Each entry as a number, 0.0 for anything else.
std::vector<double> numbers_from_json(const nlohmann::json& list);
// At most the first n entries, each clamped to -999..999 (not a number: 0); never padded.
std::vector<float> kernel_from_json(const nlohmann::json& list, size_t n);
// 5 x 5, row-major: 1 at the centre (index 12), 0 elsewhere.
std::array<float, 25> identity_kernel();

enum class ChannelCombine : uint8_t { Add, Subtract, Intersect };
// Sample by sample over the shorter row: add the larger, intersect the smaller (a NaN operand yields the
// other value), subtract channel minus selection floored at 0.
std::vector<float> combine_channel(std::span<const float> channel, std::span<const float> selection,
                                   ChannelCombine op);

using SampleBlend = std::function<float(float s1, float s2)>;
// For i in [start, end): s1 + (blend(s1, s2) - s1) x opacity x mask, mask 1 when `mask` is empty. Both
// rows and a given mask are indexed by i and must cover the range (an internal fault otherwise).
std::vector<float> blend_rows(std::span<const float> s1, std::span<const float> s2, size_t start, size_t end,
                              const SampleBlend& blend, float opacity, std::span<const float> mask);

// byte x 257: 0 stays 0, 255 becomes 65535.
std::vector<uint16_t> widen_8_to_16(std::span<const uint8_t> bytes);

// The presets to export, in order, each copied whole: built-in ones only when "includeBuiltins" is the
// JSON value true. `Preset` has a `builtin` flag.
template <typename Preset>
std::vector<Preset> exportable_presets(std::span<const Preset> presets, const nlohmann::json& params) {
  const auto it = params.is_object() ? params.find("includeBuiltins") : params.end();
  const bool include =
      params.is_object() && it != params.end() && it->is_boolean() && it->template get<bool>();
  std::vector<Preset> out;
  for (const Preset& p : presets)
    if (include || !p.builtin) out.push_back(p);
  return out;
}

}  // namespace qv::engine
