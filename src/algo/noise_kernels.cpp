// Add Noise: offsets drawn from a hash of the pixel's document position, the channel and the seed, so
// any tiling and any thread order give the same image for the same seed.
#include <algorithm>
#include <cmath>

#include "algo/filter_kernels.hpp"

namespace qv::algo {

namespace {

inline float unit(uint32_t key) {
  return static_cast<float>(hash_noise_u32(key) >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

Samples apply_add_noise(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float amount,
                        bool gaussian, bool monochromatic, uint32_t seed) {
  Samples out = crop_region(in, tile);
  const uint32_t ch = in.channels;
  if (out.empty() || ch == 0) return out;
  const float s = std::max(amount, 0.0f) / 100.0f * 0.5f;
  const uint32_t mix = seed * 0x9E3779B9u;
  const bool alpha = has_alpha && ch >= 2;
  const uint32_t noisy = alpha ? ch - 1 : ch;
  const uint32_t channel_step = monochromatic ? 0u : (gaussian ? 0x9635663Eu : 0xCB1AB31Fu);
  float* px = out.data();
  for (int64_t y = tile.y0; y < tile.y1; ++y) {
    const uint32_t gy = static_cast<uint32_t>(y) * 0xD8163841u;
    for (int64_t x = tile.x0; x < tile.x1; ++x, px += ch) {
      // A NaN alpha is not "at most 0", so such a pixel still gets noise.
      if (alpha && px[ch - 1] <= 0.0f) continue;
      const uint32_t g = (static_cast<uint32_t>(x) * 0x8DA6B343u) ^ gy ^ mix;
      for (uint32_t c = 0; c < noisy; ++c) {
        const uint32_t k = c * channel_step;
        if (gaussian) {
          const float u1 = std::max(unit(g ^ (k + 0x2188AB3Bu)), 1e-7f);
          const float u2 = unit(g ^ (k + 0xECA35E5Au));
          px[c] += std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831855f * u2) * s * 0.5f;
        } else {
          px[c] += (unit(g ^ k) - 0.5f) * 2.0f * s;
        }
      }
    }
  }
  return out;
}

}  // namespace qv::algo
