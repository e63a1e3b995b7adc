// Puppet warp's records: the pins the user places, the deformation mode, the mesh density presets and
// the triangle mesh over a layer's visible content (a square lattice cut to the squares that touch
// visible pixels, two triangles each). The JSON names are the ones commands and the interface write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::algo {

enum class PuppetMode : uint8_t { Rigid, Normal, Distort };
inline constexpr std::array<std::string_view, 3> kPuppetModeNames = {"rigid", "normal", "distort"};

// The divisors 12, 20 and 32 of the larger content side give the lattice spacing.
enum class PuppetDensity : uint8_t { Fewer, Normal, More };
inline constexpr std::array<std::string_view, 3> kPuppetDensityNames = {"fewer", "normal", "more"};

struct PuppetPin {
  std::optional<double> rotate;  // degrees held fixed around the pin; none lets the solver choose
  std::array<double, 2> src{};   // the rest position, document pixels
  std::array<double, 2> dst{};   // where that point goes
  int32_t depth = 0;             // stacking of overlapping parts; 0 means none
};

struct PuppetMesh {
  std::vector<std::array<double, 2>> vertices;  // lattice corners, document pixels
  std::vector<std::array<size_t, 3>> triangles;
  double spacing = 0;  // side of a lattice square; 0 for the empty mesh
};

}  // namespace qv::algo
