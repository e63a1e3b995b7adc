// Procedural brush textures and the hash and value noise they are built from: pure functions of their
// arguments, so the same style, size and seed give the same samples on every run and thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::paint {

// A grey bitmap of samples in [0, 1], rows from the top.
struct FloatTile {
  uint32_t width = 0, height = 0;
  std::vector<float> samples;
};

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
