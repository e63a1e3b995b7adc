// Accumulation rows at every vector level against the scalar row.
#include "paint/accumulate_row.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace qv::paint::accumulate_row_test {
namespace {

using raster::VectorLevel;

// The scalar row is the reference. Each vector level starts from the same alpha and must reproduce
// it exactly, so the level picked at run time cannot change a stroke.
TEST(AccumulateRow, VectorRowsMatchTheScalarRowBitForBit) {
  std::vector<VectorLevel> levels;
  for (VectorLevel v : {VectorLevel::Avx2, VectorLevel::Avx512})
    if (raster::best_vector_level() >= v) levels.push_back(v);
  if (levels.empty()) GTEST_SKIP() << "no vector unit";
  // Coverage and alpha with zeros of both signs, NaN, values above 1 and below 0 mixed with ordinary ones.
  const float edges[] = {0.0f,  -0.0f, 1.0f, 0.5f, 2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                         1e-30f};
  // The fixed start value repeats the same inputs on each run. The top four bits send 6 of 16
  // draws to the edge table; the others become a 24-bit fraction in [0, 1).
  uint32_t state = 5;
  auto pick = [&] {
    state = state * 1664525u + 1013904223u;
    return (state >> 28) < 6 ? edges[(state >> 8) % std::size(edges)]
                             : static_cast<float>(state >> 8) / 16777216.0f;
  };
  // With 8 floats to a vector, 3 is only a tail, 8 is exactly one vector, and 61 is seven vectors
  // and a tail of 5.
  for (const bool wet : {false, true})
    for (const float opacity : {1.0f, 0.4f, 0.0f, std::numeric_limits<float>::quiet_NaN()})
      for (const size_t count : {size_t{3}, size_t{8}, size_t{61}}) {
        std::vector<float> coverage(count), alpha(count);
        for (float& v : coverage) v = pick();
        for (float& v : alpha) v = pick();
        std::vector<float> want = alpha;
        accumulate_row_scalar(want.data(), coverage.data(), count, opacity, wet);
        for (VectorLevel level : levels) {
          std::vector<float> got = alpha;
          accumulate_row(got.data(), coverage.data(), count, opacity, wet, level);
          // Bytes are compared because a float comparison would reject equal NaNs and accept -0
          // for +0.
          EXPECT_EQ(std::memcmp(got.data(), want.data(), count * sizeof(float)), 0)
              << "wet " << wet << " opacity " << opacity << " count " << count;
        }
      }
}

}  // namespace
}  // namespace qv::paint::accumulate_row_test
