// Procedural brush textures and the hash and value noise they are built from: pure functions of their
// arguments, so the same style, size and seed give the same samples on every run and thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::paint {

// A grey bitmap of samples in [0, 1], rows from the top.
struct FloatTile {
  uint32_t width = 0, height = 0;
  std::vector<float> samples;
};

// Turns a seed into a hash base: base(seed) = seed x kSeedMultiplier.
inline constexpr uint64_t kSeedMultiplier = 0xa24baed4963ee407ull;

// The lattice cell of a coordinate: its floor as a saturated int32 (NaN gives 0).
int32_t noise_cell(float v);
// The Euclidean remainder of a by w (w above 0), in 0 .. w - 1.
inline uint32_t noise_wrap(int32_t a, int32_t w) {
  const int32_t r = a % w;
  return static_cast<uint32_t>(r < 0 ? r + w : r);
}
inline float noise_smoothstep(float t) {
  return t * t * (3 - 2 * t);
}
// The hash key of lattice cell (x, y).
inline uint64_t lattice_key(uint32_t x, uint32_t y) {
  return (uint64_t{x} << 32) | y;
}

// The top 24 bits of SplitMix64's output for key xor base, as a float in [0, 1).
float hash_unit(uint64_t base, uint64_t key);
// Smooth value noise on an integer lattice that wraps at wrap_x and wrap_y (both above 0).
float lattice_noise(float x, float y, uint64_t base, int32_t wrap_x, int32_t wrap_y);
// Noise that tiles with `period` (above 0) in both directions.
float value_noise(float x, float y, int32_t period, uint64_t seed);
// A square tile of side clamp(size, 8, 1024) in the style "noise", "canvas", "paper" or "dots" (other
// names draw paper).
FloatTile procedural_texture(std::string_view style, uint32_t size, uint64_t seed);

}  // namespace qv::paint
