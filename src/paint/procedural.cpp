// Hash noise and the procedural texture styles.
#include "paint/procedural.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/numeric.hpp"
#include "paint/stroke_engine.hpp"

namespace qv::paint {
namespace {

// Builds square grey tiles by hashing positions into repeatable pseudo-random values.
// procedural_texture evaluates one style's formula at each pixel centre. The "noise" and paper
// styles go through octaves, value_noise and lattice_noise down to hash_unit, while canvas and
// paper also call hash_unit directly for grain. No state survives a call, so pixels can be
// computed in any order.
constexpr uint64_t kOctaveSeedStep = 7919;


// Four octaves of tiling noise with periods first_period x 1, 2, 4, 8, weighted 1, 1/2, 1/4, 1/8.
float octaves(float u, float v, int32_t first_period, uint64_t e) {
  float sum = 0, amplitude = 1;
  for (int k = 0; k < 4; ++k) {
    // Each period is a whole number of cells across the tile, 8, 16, 32 and 64 for a first period
    // of 8, so opposite edges meet without a seam in every octave.
    const int32_t period = first_period << k;
    sum += amplitude * value_noise(u * static_cast<float>(period), v * static_cast<float>(period), period,
                                   e + kOctaveSeedStep * static_cast<uint64_t>(k));
    amplitude *= 0.5f;
  }
  // The weights add up to 1 + 0.5 + 0.25 + 0.125 = 1.875, so this brings the sum back to the range
  // of one octave.
  return sum / 1.875f;
}

}  // namespace

int32_t noise_cell(float v) {
  return base::saturate_cast<int32_t>(std::floor(v));
}

float hash_unit(uint64_t base, uint64_t key) {
  // A float holds 24 bits exactly, so the largest result is 16777215 / 16777216 and rounding
  // cannot reach 1.
  return static_cast<float>(splitmix64(key ^ base) >> 40) * (1.0f / 16777216.0f);
}

float lattice_noise(float x, float y, uint64_t base, int32_t wrap_x, int32_t wrap_y) {
  const int32_t x0 = noise_cell(x), y0 = noise_cell(y);
  const float fx = x - std::floor(x), fy = y - std::floor(y);
  // The +1 neighbours wrap around in 32 bits before the lattice wraps them.
  const int32_t x1 = static_cast<int32_t>(static_cast<uint32_t>(x0) + 1u);
  const int32_t y1 = static_cast<int32_t>(static_cast<uint32_t>(y0) + 1u);
  // With a wrap of 8, x = 7.5 lies between cells 7 and 8, and cell 8 wraps to 0, so the right edge
  // blends towards the values of the left edge.
  const uint32_t xa = noise_wrap(x0, wrap_x), xb = noise_wrap(x1, wrap_x), ya = noise_wrap(y0, wrap_y), yb = noise_wrap(y1, wrap_y);
  const float sx = noise_smoothstep(fx), sy = noise_smoothstep(fy);
  const float vaa = hash_unit(base, lattice_key(xa, ya)), vba = hash_unit(base, lattice_key(xb, ya));
  const float vab = hash_unit(base, lattice_key(xa, yb)), vbb = hash_unit(base, lattice_key(xb, yb));
  const float a = vaa + (vba - vaa) * sx, b = vab + (vbb - vab) * sx;
  return a + (b - a) * sy;
}

float value_noise(float x, float y, int32_t period, uint64_t seed) {
  return lattice_noise(x, y, seed * kSeedMultiplier, period, period);
}

FloatTile procedural_texture(std::string_view style, uint32_t size, uint64_t seed) {
  const uint32_t n = std::min<uint32_t>(std::max<uint32_t>(size, 8), 1024);
  FloatTile t{n, n, std::vector<float>(size_t{n} * n)};
  const uint64_t e = seed * 0x100000001b3ull + 17;
  const float fn = static_cast<float>(n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) {
      const float u = (static_cast<float>(j) + 0.5f) / fn, v = (static_cast<float>(i) + 0.5f) / fn;
      const float cx = (static_cast<float>(j) + 0.5f) / 8, cy = (static_cast<float>(i) + 0.5f) / 8;
      const float fx = cx - std::trunc(cx), fy = cy - std::trunc(cy);
      const uint64_t grain_key = (uint64_t{j} << 32) | i;
      float sample;
      if (style == "noise") {
        sample = octaves(u, v, 8, e);
      } else if (style == "canvas") {
        // Cells of 8 x 8 pixels alternate like a chessboard: the sine ridge runs over fy in odd
        // cells and over fx in even ones, which gives the over-and-under look of a weave.
        const bool odd = ((noise_cell(cx) + noise_cell(cy)) & 1) != 0;
        const float profile = std::sin(std::numbers::pi_v<float> * (odd ? fy : fx));
        const float r = hash_unit(e * kSeedMultiplier, grain_key);
        sample = std::clamp(profile * 0.65f + 0.25f + (r - 0.5f) * 0.15f, 0.0f, 1.0f);
      } else if (style == "dots") {
        const float d = std::sqrt((fx - 0.5f) * (fx - 0.5f) + (fy - 0.5f) * (fy - 0.5f));
        // The edge is soft: b is 1 up to a distance of 0.30, 0.5 at 0.35 and 0 from 0.40, and the
        // inversion below makes dots dark on white.
        const float b = std::clamp((0.35f - d) / 0.1f + 0.5f, 0.0f, 1.0f);
        sample = 1 - noise_smoothstep(b);
      } else {  // paper
        const float f = octaves(u, v, 16, e);
        const float r = hash_unit((e ^ 0x55) * kSeedMultiplier, grain_key);
        // Contrast is stretched about the middle, so f = 0.6 becomes 0.72, then grain shifts it by
        // up to 0.175 either way; the clamp catches what leaves 0..1.
        sample = std::clamp((f - 0.5f) * 2.2f + 0.5f + (r - 0.5f) * 0.35f, 0.0f, 1.0f);
      }
      t.samples[size_t{i} * n + j] = sample;
    }
  return t;
}

}  // namespace qv::paint
