// Colour lookup tables: a regular grid over up to 15 inputs with up to 15 outputs per node, and its
// interpolation (linear for one input, tetrahedral for three and four, multilinear otherwise).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::cms {

inline constexpr uint64_t kMaxClutChannels = 15;

struct ClutTable {
  std::vector<uint64_t> grid_points;  // per input
  std::vector<float> samples;         // first input slowest, outputs of a node adjacent
  std::vector<uint64_t> strides;      // per input, in samples
  uint64_t inputs = 0;
  uint64_t outputs = 0;

  bool operator==(const ClutTable&) const = default;
};

// Takes both lists over and computes the strides. Mismatched dimensions are programming errors
// (readers of outside data check them first).
ClutTable new_clut(std::vector<uint64_t> grid_points, uint64_t outputs, std::vector<float> samples);

// Reads table.inputs values, writes table.outputs values; inputs are clamped to 0..1, NaN reads as 0.
void clut_eval(const ClutTable& table, std::span<const float> input, std::span<float> output);

// The order (p, q, r) in which tetrahedral interpolation walks three axes: largest fraction first, the
// lower-numbered axis first on ties. Every tetrahedral interpolation in the program uses this order.
std::array<int, 3> tetrahedral_order(float f0, float f1, float f2);

void clut_lookup_1d(const ClutTable& table, std::span<const float> input, std::span<float> output);
void clut_tetrahedral(const ClutTable& table, std::span<const float> input, std::span<float> output);
void clut_interpolate(const ClutTable& table, std::span<const float> input, std::span<float> output);

}  // namespace qv::cms
