// Reading the liquify mesh.
#include "algo/liquify_mesh.hpp"

#include <cmath>

namespace qv::algo {

float max_liquify_displacement(const LiquifyMesh& mesh) {
  float best = 0;
  for (const auto& [dx, dy] : mesh.displacement) {
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > best) best = len;  // a NaN length never compares greater
  }
  return best;
}

}  // namespace qv::algo
