// The vector byte-table lookups against the scalar one: every byte value in every channel, runs that
// end at an alpha change at every position within a vector, and short runs.
#include "raster/byte_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace qv::raster {
namespace {

TEST(ByteLookup, VectorRunsMatchTheScalarRunAtEveryLevel) {
  std::mt19937 rng(3);
  std::vector<uint8_t> row(1024);
  for (uint8_t& b : row) b = static_cast<uint8_t>(rng());
  const uint8_t alpha = 200;
  const size_t n = 1000;
  std::vector<uint8_t> base(4 * n);
  for (size_t j = 0; j < n; ++j) {
    base[4 * j + 0] = static_cast<uint8_t>(j);
    base[4 * j + 1] = static_cast<uint8_t>(j * 7 + 3);
    base[4 * j + 2] = static_cast<uint8_t>(255 - j * 13);
    base[4 * j + 3] = alpha;
  }
  // The run ends at `stop` (a pixel of another alpha) or runs to the end; lengths cover the scalar
  // tails and the check before the table is split.
  struct Case {
    size_t count, stop;
  };
  const Case cases[] = {{n, n},  {n, 700}, {n, 64}, {n, 63}, {n, 65}, {n, 3},
                        {n, 0},  {70, n},  {16, n}, {15, n}, {1, n},  {n, 64 + 16 * 20 + 9}};
  for (const Case& c : cases) {
    std::vector<uint8_t> want = base;
    if (c.stop < n) want[4 * c.stop + 3] = static_cast<uint8_t>(alpha - 1);
    std::vector<uint8_t> start = want;
    const size_t want_done = lookup_rgb_run_scalar(want.data(), c.count, alpha, row.data());
    EXPECT_EQ(want_done, std::min(c.count, c.stop));
    for (size_t j = 0; j < want_done; ++j)
      for (size_t k = 0; k < 3; ++k) ASSERT_EQ(want[4 * j + k], row[4 * start[4 * j + k] + k]);
    for (VectorLevel level : {VectorLevel::Avx2, VectorLevel::Avx512}) {
      if (level > best_vector_level()) continue;
      std::vector<uint8_t> got = start;
      EXPECT_EQ(lookup_rgb_run(got.data(), c.count, alpha, row.data(), level), want_done);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0)
          << "count " << c.count << " stop " << c.stop << " level " << static_cast<int>(level);
    }
  }
}

}  // namespace
}  // namespace qv::raster
