/*
 * Fills or differences a rectangle of RGBA floats with fractal value noise mixed between two
 * colours. Each pixel centre is turned into one noise value by summing octaves of smoothed
 * interpolation between hashed lattice points. No state is kept, and the noise depends only on
 * position, scale and seed, so adjoining rectangles drawn with the same settings continue one
 * pattern.
 */
#include "algo/clouds.hpp"

#include <algorithm>
#include <cmath>

namespace qv::algo {

namespace {

// A well-mixed 32-bit hash of a lattice point, its octave and the seed, as a value in [0, 1].
float lattice(int64_t ix, int64_t iy, uint32_t octave, uint32_t seed) {
  uint64_t h = static_cast<uint64_t>(ix) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(iy) * 0xC2B2AE3D27D4EB4Full ^
               (uint64_t{octave} << 32 | seed);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  // The top 24 bits convert to float exactly, so the result stays just below 1.
  return static_cast<float>(h >> 40) / static_cast<float>(1u << 24);
}

// The slope is zero at 0 and 1, which hides creases where lattice cells meet.
double smooth(double t) {
  return t * t * (3 - 2 * t);
}

}  // namespace

float cloud_value(double x, double y, float scale, uint32_t seed) {
  double cell = std::max(1.0f, scale);
  double amplitude = 1, total = 0, weight = 0;
  // Octaves stop once a cell would be under 2 units: scale 8 uses cells 8, 4 and 2, with weights
  // summing to 1.75. The first octave runs at any scale.
  for (uint32_t octave = 0; octave < 16 && (octave == 0 || cell >= 2); ++octave, cell *= 0.5, amplitude *= 0.5) {
    const double u = x / cell, v = y / cell;
    const double fu = std::floor(u), fv = std::floor(v);
    const auto ix = static_cast<int64_t>(fu), iy = static_cast<int64_t>(fv);
    const double sx = smooth(u - fu), sy = smooth(v - fv);
    const double top = lattice(ix, iy, octave, seed) + sx * (lattice(ix + 1, iy, octave, seed) - lattice(ix, iy, octave, seed));
    const double bottom =
        lattice(ix, iy + 1, octave, seed) + sx * (lattice(ix + 1, iy + 1, octave, seed) - lattice(ix, iy + 1, octave, seed));
    total += amplitude * (top + sy * (bottom - top));
    weight += amplitude;
  }
  return static_cast<float>(std::clamp(total / weight, 0.0, 1.0));
}

void clouds_noise(const geom::Rect& rect, std::span<float> rgba, float scale, uint32_t seed,
                  const std::array<float, 4>& foreground, const std::array<float, 4>& background, bool difference) {
  size_t i = 0;
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x, i += 4) {
      // A short buffer ends the fill at the last whole pixel.
      if (i + 4 > rgba.size()) return;
      const float t = cloud_value(x + 0.5, y + 0.5, scale, seed);
      for (int c = 0; c < 3; ++c) {
        const float cloud = foreground[c] + t * (background[c] - foreground[c]);
        rgba[i + c] = difference ? std::fabs(rgba[i + c] - cloud) : cloud;
      }
      if (!difference) rgba[i + 3] = 1.0f;
    }
}

}  // namespace qv::algo
