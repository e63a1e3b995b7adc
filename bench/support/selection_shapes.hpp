// The selection the selection benchmarks reshape: a large ellipse with a soft rim and square holes,
// the shape a real selection has, side x side coverage values built once per side.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv::bench {

inline std::vector<float> ellipse_coverage(uint32_t side) {
  std::vector<float> v(size_t{side} * side);
  const double cx = side / 2.0, cy = side / 2.0, rx = side * 0.4, ry = side * 0.3;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      const double d = std::sqrt(dx * dx + dy * dy);
      const bool hole = ((x / 512) + (y / 512)) % 5 == 0 && (x % 512) < 100 && (y % 512) < 100;
      v[size_t{y} * side + x] = hole ? 0.0f : float(std::clamp((1.0 - d) * 200.0, 0.0, 1.0));
    }
  return v;
}

}  // namespace qv::bench
