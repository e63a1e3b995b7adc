// Coverage maps of the shadow, glow, satin and bevel effects, built from a layer's shape map, and the
// contour tables that reshape them. Pure functions of their inputs; the GPU compositor mirrors them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "compose/fx_map.hpp"
#include "doc/effects.hpp"

namespace qv::compose {

class PatternCache;

// ---------------------------------------------------------------- contours

// The contour's 4096-entry tone table; none for the linear contour or a curve of fewer than two points
// (both the identity).
std::optional<std::vector<float>> contour_table(const doc::Contour& contour);
// Every value v becomes table(clamp(v, 0, 1)); the identity contour leaves the map as it is.
Map apply_contour(Map map, const doc::Contour& contour);
Map apply_table(Map map, const std::optional<std::vector<float>>& table);
// The contour compressed into the input range 0..max(range, 0.01): inputs at or above it reach the
// contour's end value. A range that is not finite or at least 0.999 leaves the contour as it is.
std::optional<std::vector<float>> contour_with_range(const doc::Contour& contour, float range);

// ---------------------------------------------------------------- shadows, glows, satin

Map shadow_map(const Map& shape, const doc::Shadow& shadow, bool inner, float global_angle);
Map glow_map(const Map& shape, const doc::Glow& glow, bool inner);
Map satin_map(const Map& shape, const doc::Satin& satin);

// ---------------------------------------------------------------- bevel and emboss

struct Light {
  float x = 0, y = 0, z = 1;
};
// (cos A cos E, -sin A cos E, sin E) for angle A and altitude E in degrees; y grows downwards.
Light light_vector(float angle_deg, float altitude_deg);

struct BevelPair {
  Map highlight;
  Map shadow;
};

// Shades the height map against the light: per pixel the normal from central differences of
// `height` (0 off the map) scaled by `depth`, its cosine with the light less `se` (the brightness of a
// flat surface) goes to the highlight when positive and the shadow otherwise. The gloss contour
// reshapes that shading before the region weight is applied, so a contour that does not start at 0
// cannot paint outside the bevel's region. Region: the shape's value, or with `outer` 1 where the shape
// is below 1 - kInsideEps and the height (or, with `emboss`, a four-neighbour's height) is above 1e-5.
BevelPair bevel_maps(const Map& shape, const Map& height, const Light& light, float se, float depth, bool outer,
                     bool emboss, const doc::Contour* gloss);

// (inner where the shape is above kInsideEps, else 0) + (1 - min(shape, 1)) × outer, over the
// shortest of the three; the result has the inner map's size.
Map merge_emboss_maps(std::span<const float> shape, Map inner, Map outer);

// Where a bevel is composited: 0 into the layer's interior, 1 below the layer, 2 above it.
uint8_t bevel_placement(doc::BevelStyle style);

// Document position of the maps' rectangle and the point a linked bevel texture is aligned to.
struct TextureGeometry {
  int64_t x0 = 0, y0 = 0;
  double origin_x = 0, origin_y = 0;
};

// The relief a bevel lights; `patterns` may be null (no texture then).
Map bevel_height(const Map& shape, const doc::Bevel& bevel, const TextureGeometry& geometry,
                 const PatternCache* patterns);

// Highlight and shadow maps of a bevel with its placement byte.
struct BevelResult {
  BevelPair maps;
  uint8_t placement = 0;
};
BevelResult bevel_effect_maps(const Map& shape, const doc::Bevel& bevel, float global_angle, float global_altitude,
                              const TextureGeometry& geometry, const PatternCache* patterns);

}  // namespace qv::compose
