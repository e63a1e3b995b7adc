// The kernels that compare each pixel with a Gaussian-blurred copy of its neighbourhood: Unsharp
// Mask (with the fixed sharpen commands), Smart Sharpen and High Pass. Results are not clamped; the
// write-back quantises them.
#include <cmath>

#include "algo/filter_kernels.hpp"

namespace qv::algo {

namespace {

// O (the tile's own samples) changed in place by `rule(o, b)` per colour channel, with B the tile
// blurred at sigma = radius. Pixels with alpha at or below 0 and the alpha channel stay as they are.
template <class Rule>
Samples compare_with_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius,
                          Rule rule) {
  const std::vector<float> k = gaussian_kernel_1d(radius);
  const std::vector<float> blurred = convolve_separable(in, tile, k, k, has_alpha);
  Samples out = crop_region(in, tile);
  const uint32_t ch = in.channels;
  if (ch == 0) return out;
  const bool alpha = has_alpha && ch >= 2;
  const uint32_t colours = alpha ? ch - 1 : ch;
  for (size_t i = 0; i < out.size(); i += ch) {
    if (alpha && out[i + ch - 1] <= 0.0f) continue;
    for (uint32_t c = 0; c < colours; ++c) out[i + c] = rule(out[i + c], blurred[i + c]);
  }
  return out;
}

}  // namespace

Samples apply_unsharp_mask(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float amount,
                           float radius, float threshold) {
  const float gain = amount / 100.0f, limit = threshold / 255.0f;
  return compare_with_blur(in, tile, has_alpha, radius, [=](float o, float b) {
    const float d = o - b;
    return limit <= std::fabs(d) + 0.000001f ? o + gain * d : o;
  });
}

Samples apply_smart_sharpen(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float amount,
                            float radius, float reduce_noise) {
  const float gain = amount / 100.0f;
  const float m = std::fmin(std::fmax(reduce_noise / 100.0f, 0.0f), 1.0f);
  return compare_with_blur(in, tile, has_alpha, radius, [=](float o, float b) {
    const float d = o - b;
    return o + gain * d * (1.0f - m * std::exp(-40.0f * std::fabs(d)));
  });
}

Samples apply_high_pass(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius) {
  return compare_with_blur(in, tile, has_alpha, radius, [](float o, float b) { return o - b + 0.5f; });
}

}  // namespace qv::algo
