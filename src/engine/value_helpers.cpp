// Single-rule list and row routines.
#include "engine/value_helpers.hpp"

#include <algorithm>
#include <cmath>

#include "base/fault.hpp"

namespace qv::engine {

std::vector<std::array<uint8_t, 3>> palette_from_ramp(const RampFunction& f, uint32_t a, uint32_t b) {
  std::vector<std::array<uint8_t, 3>> out;
  // An empty or reversed range must leave here, since the unsigned b - a below would wrap to a
  // huge reserve.
  if (b <= a) return out;
  out.reserve(b - a);
  for (uint32_t i = a; i < b; ++i) {
    // The divisor is fixed, so an entry's colour does not depend on the range asked for: index 51
    // samples t = 0.2 in every call, and an index above 255 samples beyond 1.
    const std::array<float, 3> c = f(static_cast<float>(i) / 255.0f);
    std::array<uint8_t, 3> e{};
    for (int k = 0; k < 3; ++k) {
      float v = std::clamp(c[k], 0.0f, 1.0f);
      // A NaN passes through std::clamp unchanged, and converting it to uint8_t would be
      // undefined.
      if (std::isnan(v)) v = 0.0f;
      e[k] = static_cast<uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
    }
    out.push_back(e);
  }
  return out;
}

std::vector<double> exposure_factors(const nlohmann::json& exposures) {
  std::vector<double> out;
  if (!exposures.is_array()) return out;
  out.reserve(exposures.size());
  // The neutral factor 1.0 (2^0) holds the place of an unusable entry, so results stay aligned
  // with the list; -1 gives 0.5.
  for (const auto& e : exposures) out.push_back(e.is_number() ? std::exp2(e.get<double>()) : 1.0);
  return out;
}

std::vector<double> relative_ev(std::span<const double> values, double reference) {
  std::vector<double> out(values.size());
  // An entry of 400 against a reference of 100 gives 2; a zero entry against a positive reference
  // gives minus infinity.
  for (size_t i = 0; i < values.size(); ++i) out[i] = std::log2(values[i] / reference);
  return out;
}

std::vector<double> numbers_from_json(const nlohmann::json& list) {
  std::vector<double> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(e.is_number() ? e.get<double>() : 0.0);
  return out;
}

std::vector<float> kernel_from_json(const nlohmann::json& list, size_t n) {
  std::vector<float> out;
  if (!list.is_array()) return out;
  const size_t count = std::min(n, list.size());
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const auto& e = list[i];
    // Clamped in double first, so a huge number never turns into an infinite float.
    out.push_back(e.is_number() ? static_cast<float>(std::clamp(e.get<double>(), -999.0, 999.0)) : 0.0f);
  }
  return out;
}

std::array<float, 25> identity_kernel() {
  std::array<float, 25> k{};
  // Row 2, column 2 counted from zero: 2 * 5 + 2 = 12.
  k[12] = 1.0f;
  return k;
}

std::vector<float> combine_channel(std::span<const float> channel, std::span<const float> selection,
                                   ChannelCombine op) {
  const size_t n = std::min(channel.size(), selection.size());
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    const float c = channel[i], s = selection[i];
    switch (op) {
      case ChannelCombine::Add:
        out[i] = std::fmax(c, s);
        break;
      case ChannelCombine::Intersect:
        out[i] = std::fmin(c, s);
        break;
      case ChannelCombine::Subtract:
        // 0.3 minus 0.5 floors to 0, and so does a NaN difference, because fmax returns its other
        // operand.
        out[i] = std::fmax(c - s, 0.0f);
        break;
    }
  }
  return out;
}

std::vector<float> blend_rows(std::span<const float> s1, std::span<const float> s2, size_t start, size_t end,
                              const SampleBlend& blend, float opacity, std::span<const float> mask) {
  // Tested before the assertion, so an empty range is accepted whatever the row lengths are.
  if (end <= start) return {};
  QV_ASSERT(end <= s1.size() && end <= s2.size() && (mask.empty() || end <= mask.size()),
            "blend row range beyond its rows");
  std::vector<float> out(end - start);
  for (size_t i = start; i < end; ++i) {
    const float m = mask.empty() ? 1.0f : mask[i];
    // Inputs are indexed by i but the output from zero. With s1 = 0.2, a blend of 0.8, opacity 0.5
    // and mask 1 the sample is 0.2 + 0.6 * 0.5 = 0.5.
    out[i - start] = s1[i] + (blend(s1[i], s2[i]) - s1[i]) * opacity * m;
  }
  return out;
}

std::vector<uint16_t> widen_8_to_16(std::span<const uint8_t> bytes) {
  std::vector<uint16_t> out(bytes.size());
  // 65535 / 255 is exactly 257, so the full range maps without rounding: 128 becomes 32896.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<uint16_t>(bytes[i] * 257u);
  return out;
}

}  // namespace qv::engine
