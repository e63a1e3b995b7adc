// The round dab's row shading at every vector level against the scalar row.
#include "paint/round_dab_row.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qv::paint::round_dab_row_test {
namespace {

using raster::VectorLevel;

TEST(RoundDabRow, VectorRowsMatchTheScalarRowBitForBit) {
  std::vector<VectorLevel> levels;
  for (VectorLevel v : {VectorLevel::Avx2, VectorLevel::Avx512})
    if (raster::best_vector_level() >= v) levels.push_back(v);
  if (levels.empty()) GTEST_SKIP() << "no vector unit";
  // Soft and hard, round and thin rotated ellipses, rows through the middle, near the edge and outside,
  // spans that are not a multiple of the vector width, and a far-off dab centre.
  struct Case {
    float radius, hardness, roundness, angle, y, x0, flow;
    int64_t lo, hi;
  };
  const Case cases[] = {
      {150, 0, 1, 0, 0.5f, -151.5f, 1, 0, 303},
      {150, 0, 1, 0, 149.5f, -151.5f, 0.3f, 120, 181},
      {150, 1, 1, 0, 20.5f, -151.5f, 1, 3, 300},
      {40, 0.5f, 0.3f, 0.7f, -9.5f, -41.5f, 0.8f, 1, 82},
      {2, 0, 1, 0, 0.5f, -3.5f, 1, 0, 7},
      {150, 0, 1, 0, 200.5f, -151.5f, 1, 0, 303},
      {900, 0.2f, 0.6f, -2.1f, 333.5f, -901.25f, 1, 17, 1790},
      {20, 0, 1, 1, 3.5f, 1e6f, 1, 0, 45},
  };
  for (const Case& c : cases) {
    const float b = std::max(c.radius * c.roundness, 0.5f), core = c.hardness * b;
    const RoundRow r{c.x0,
                     c.y,
                     std::cos(c.angle),
                     std::sin(c.angle),
                     c.roundness,
                     b + 0.5f,
                     core,
                     b - core >= 0.001f ? 1 / (b - core) : 0.0f,
                     c.flow};
    std::vector<float> want(static_cast<size_t>(c.hi) + 3, -1.0f);
    shade_round_row_scalar(r, want.data(), c.lo, c.hi);
    for (VectorLevel level : levels) {
      std::vector<float> got(want.size(), -1.0f);
      shade_round_row(r, got.data(), c.lo, c.hi, level);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
          << "radius " << c.radius << " y " << c.y << " level " << int(level);
    }
  }
}

}  // namespace
}  // namespace qv::paint::round_dab_row_test
