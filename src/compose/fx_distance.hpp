// Distance fields of shape maps: how far each pixel lies from the edge of a layer's shape, for strokes,
// precise glows, chiselled bevels and the spread of shadows and glows. Two engines: an exact Euclidean
// transform of the thresholded shape and a two-pass chamfer transform seeded from partial coverage.
//
// Every distance map holds -0.5 on the side measured from and distance - 0.5 elsewhere, so the edge
// between a covered and an uncovered pixel lies at 0. A pixel is covered when its value is above
// kInsideEps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "compose/fx_map.hpp"

namespace qv::compose {

enum class DistanceMode : uint8_t { Exact, Chamfer };

// Seed value of a pixel no seed has reached yet.
inline constexpr float kDistanceUnreached = 1e20f;

struct DistanceResult {
  std::vector<float> distances;
  std::vector<uint32_t> nearest;  // row-major index of the seed each pixel was measured to
};

// One line of the lower envelope of parabolas over f: squared distances and their argmin.
struct Envelope {
  std::vector<float> distances;
  std::vector<uint32_t> argmin;
};
Envelope lower_envelope_1d(std::span<const float> f);

// Euclidean distances to the nearest pixel with `mask` set (unset pixels start unreached).
DistanceResult exact_distance(std::span<const uint8_t> mask, size_t width, size_t height);
// The same into planes the caller keeps (at least width × height entries each), for repeated use.
void exact_distance_into(std::span<const uint8_t> mask, size_t width, size_t height,
                         std::span<float> distances, std::span<uint32_t> nearest);
// Two raster passes of the 8-neighbour and knight-move mask over already seeded values.
DistanceResult chamfer_distance(std::vector<float> values, size_t width, size_t height);

std::vector<float> outside_distance(const Map& shape, DistanceMode mode);
std::vector<float> inside_distance(const Map& shape, DistanceMode mode);

// Each covered pixel divided by the largest value of its 3 × 3 neighbourhood, limited to 1: a shape
// drawn at partial opacity counts as fully covered inside and keeps only its real edge fractional.
Map normalize_local_max(const Map& shape);

// The coverage spread outwards by r whole pixels, its new edge anti-aliased over one pixel.
Map dilate(const Map& map, float r);

// The six distance fields the GPU compositor asks for by number (0 exact outside, 1 exact inside,
// 2 chamfer outside, 3 chamfer outside of the inverted shape, 4 chamfer inside, 5 chamfer outside of
// the normalised shape); any other kind gives 0.
std::vector<float> distance_field(const Map& shape, uint32_t kind);

}  // namespace qv::compose
