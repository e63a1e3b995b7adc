// The vector byte-table lookups against the scalar one: every byte value in every channel, runs that
// end at an alpha change at every position within a vector, and short runs.
#include "raster/byte_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace qv::raster::byte_lookup_test {
namespace {

// Whether some slope and offset give every byte of channel k of `row` with no carry: every slope tried.
bool carry_free_form_exists(const uint8_t* row, size_t k) {
  const int32_t base = row[k];
  for (uint32_t slope = 0; slope < 65536; ++slope) {
    int32_t lo = 0, hi = 255;
    for (uint32_t v = 255; v < 256 && lo <= hi; --v) {
      const int32_t g = static_cast<int32_t>(((v << 8) * slope) >> 16);
      lo = std::max(lo, 256 * (row[4 * v + k] - base) - g);
      hi = std::min(hi, 256 * (row[4 * v + k] - base + 1) - 1 - g);
    }
    if (lo <= hi) return true;
  }
  return false;
}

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

// Rows of a colour composited at one coverage are rounded lines; float rounding nudges a few bytes by
// one. Each such row must fit, without carries in every channel where some slope allows that (the
// lookup is fastest there), and the computed lookup must give the table's bytes for every value, at
// every level, with alpha changes cutting the run; a row of noise must not fit.
TEST(ByteLookup, FittedRowsGiveTheTableBytes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<uint8_t> pixels(4 * 256 * 3);
  const uint8_t alpha = 255;
  for (size_t j = 0; j < pixels.size() / 4; ++j) {
    for (size_t k = 0; k < 3; ++k) pixels[4 * j + k] = static_cast<uint8_t>((j * (k + 1) * 37 + k) % 256);
    pixels[4 * j + 3] = alpha;
  }
  int fitted = 0, exact = 0, missed = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> row(1024);
    const float a = trial == 0 ? 0.5f : trial == 1 ? 1e-4f : trial == 2 ? 0.9999f : unit(rng);
    for (int v = 0; v < 256; ++v) {
      for (int k = 0; k < 3; ++k) {
        const float s = trial < 3 ? static_cast<float>(k) / 2 : static_cast<float>((trial * 7 + k) % 11) / 10;
        const float d = static_cast<float>(v) / 255.0f;
        float x = (a * s + (1.0f - a) * d) * 255.0f;
        if (trial % 3 == 0) x += (unit(rng) - 0.5f) * 1e-3f;  // float noise at the rounding thresholds
        row[4 * v + k] = static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L));
      }
      row[4 * v + 3] = 200;
    }
    const AffineByteRow fit = fit_affine_row(row.data());
    ASSERT_TRUE(fit.fitted) << "trial " << trial << " coverage " << a;
    ++fitted;
    exact += fit.carried == 0;
    for (size_t k = 0; k < 3; ++k)
      if (carry_free_form_exists(row.data(), k) != ((fit.carried >> k & 1) == 0)) ++missed;
    for (const size_t stop : {pixels.size() / 4, size_t{5}, size_t{8 * 40 + 3}}) {
      std::vector<uint8_t> start = pixels;
      if (stop < start.size() / 4) start[4 * stop + 3] = 7;
      std::vector<uint8_t> want = start;
      const size_t done = lookup_rgb_run_scalar(want.data(), want.size() / 4, alpha, row.data());
      for (VectorLevel level : {VectorLevel::Scalar, VectorLevel::Avx2, VectorLevel::Avx512}) {
        if (level > best_vector_level()) continue;
        std::vector<uint8_t> got = start;
        ASSERT_EQ(lookup_rgb_run(got.data(), got.size() / 4, alpha, row.data(), fit, level), done);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0)
            << "trial " << trial << " stop " << stop << " level " << static_cast<int>(level);
      }
    }
  }
  EXPECT_EQ(fitted, 400);
  // Both vector forms ran: rows with carries (the noisy ones) and rows the line alone gives.
  EXPECT_GT(exact, 100);
  EXPECT_LT(exact, 400);
  EXPECT_EQ(missed, 0);

  std::vector<uint8_t> noise(1024);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  EXPECT_FALSE(fit_affine_row(noise.data()).fitted);
}

// Rows made from the arithmetic form itself, with random constants and carry bits in every subset of the
// channels: the fit must name exactly the channels that have them (the lookup skips the others' carries,
// and all of them for a row that has none), and the computed lookup gives the table's bytes whichever
// pixel of a run (within or across the sixteen-pixel steps) has another alpha, and at every tail length.
TEST(ByteLookup, FitNamesTheChannelsWithCarriesAndLookupsMatchTheTable) {
  std::mt19937 rng(29);
  const auto form = [](uint32_t v, uint32_t slope, uint32_t offset, uint32_t base) {
    return base + (((((v << 8) * slope) >> 16) + offset) >> 8);
  };
  const size_t n = 300;
  const uint8_t alpha = 91;
  std::vector<uint8_t> pixels(4 * n);
  for (size_t j = 0; j < n; ++j) {
    pixels[4 * j + 0] = static_cast<uint8_t>(j);
    pixels[4 * j + 1] = static_cast<uint8_t>(255 - j * 7);
    pixels[4 * j + 2] = static_cast<uint8_t>(j * 13 + 5);
    pixels[4 * j + 3] = alpha;
  }
  for (int trial = 0; trial < 120; ++trial) {
    const uint32_t carried = static_cast<uint32_t>(trial) % 8;
    std::vector<uint8_t> row(1024);
    for (uint32_t k = 0; k < 3; ++k) {
      // Slopes over the whole range, the steep end and the flat end included; a channel that takes
      // carries needs room for one above the form's top value.
      const uint32_t c = carried >> k & 1;
      uint32_t slope = 0, offset = 0, top = 0;
      do {
        slope = trial < 6 ? std::array<uint32_t, 3>{0, 65535, 32768}[size_t(trial) % 3] : rng() % 65536;
        offset = rng() % 256;
        top = form(255, slope, offset, 0);
      } while (top + c > 255);
      const uint32_t base = rng() % (256 - top - c);
      for (uint32_t v = 0; v < 256; ++v)
        row[4 * v + k] =
            static_cast<uint8_t>(form(v, slope, offset, base) + (c != 0 && rng() % 5 == 0 ? 1 : 0));
    }
    for (uint32_t v = 0; v < 256; ++v) row[4 * v + 3] = static_cast<uint8_t>(v * 3);
    const AffineByteRow fit = fit_affine_row(row.data());
    ASSERT_TRUE(fit.fitted) << "trial " << trial;
    EXPECT_EQ(fit.carried, carried) << "trial " << trial;
    for (size_t j = 0; j < 50 + 16; ++j) {
      // Pixel j has another alpha, or (from 50 on) the run is cut short by j - 50 pixels.
      std::vector<uint8_t> start = pixels;
      if (j < 50) start[4 * j + 3] = static_cast<uint8_t>(alpha + 1);
      const size_t count = j < 50 ? n : n - (j - 50);
      std::vector<uint8_t> want = start;
      const size_t done = lookup_rgb_run_scalar(want.data(), count, alpha, row.data());
      for (VectorLevel level : {VectorLevel::Avx2, VectorLevel::Avx512}) {
        if (level > best_vector_level()) continue;
        std::vector<uint8_t> got = start;
        ASSERT_EQ(lookup_rgb_run(got.data(), count, alpha, row.data(), fit, level), done);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0)
            << "trial " << trial << " case " << j << " level " << static_cast<int>(level);
      }
    }
  }
}

}  // namespace
}  // namespace qv::raster::byte_lookup_test
