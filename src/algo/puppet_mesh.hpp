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

#include "geom/geom.hpp"
#include "raster/surface.hpp"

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

// The lattice spacing's divisor of a density byte (12, 20, 32); anything above More counts as Normal.
double puppet_density_divisor(uint8_t density);

// The mesh over `content` (the layer's content bounds): lattice squares of max(longer side / divisor, 2)
// pixels, kept where they touch a cell (a quarter of the spacing) that holds a pixel of alpha above
// 0.05 (a format without alpha: any cell over `content`), after the cells are grown or shrunk by
// `expansion` pixels (clamped to -200..200). Squares split in two along alternating diagonals, every
// triangle clockwise on screen; shared corners appear once, in order of first use. An empty rectangle
// gives spacing 0; content without a visible pixel gives the spacing and no triangles.
PuppetMesh build_puppet_mesh(const raster::Surface& surface, const geom::Rect& content, uint8_t density,
                             double expansion);

}  // namespace qv::algo
