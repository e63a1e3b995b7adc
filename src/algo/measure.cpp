// Grey values and region perimeters for the measurement log.
#include "algo/measure.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>

namespace qv::algo {

std::vector<float> luminance_values(std::span<const float> rgba) {
  const size_t n = rgba.size() / 4;
  std::vector<float> out(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const float* p = rgba.data() + 4 * i;
      out[i] = (0.3f * p[0] + 0.59f * p[1]) + 0.11f * p[2];
    }
  });
  return out;
}

std::vector<double> object_perimeters(std::span<const int32_t> labels, uint32_t width, uint32_t height,
                                      uint32_t count) {
  constexpr double kHalfDiagonal = 0.7071067811865476;
  constexpr double kDiagonal = 1.4142135623730951;
  const int64_t w = width, h = height;
  auto label = [&](int64_t x, int64_t y) -> int32_t {
    if (x < 0 || y < 0 || x >= w || y >= h) return -1;
    const uint64_t i = static_cast<uint64_t>(y) * static_cast<uint64_t>(w) + static_cast<uint64_t>(x);
    return i < labels.size() ? labels[i] : -1;
  };
  using Sums = std::vector<double>;
  return tbb::parallel_reduce(
      tbb::blocked_range<int64_t>(-1, h, 16), Sums(count, 0.0),
      [&](const tbb::blocked_range<int64_t>& rows, Sums acc) {
        for (int64_t y = rows.begin(); y < rows.end(); ++y) {
          for (int64_t x = -1; x < w; ++x) {
            const int32_t q[4] = {label(x, y), label(x + 1, y), label(x + 1, y + 1), label(x, y + 1)};
            const int k = (q[0] != -1) + (q[1] != -1) + (q[2] != -1) + (q[3] != -1);
            double len = 0;
            if (k == 1 || k == 3) {
              len = kHalfDiagonal;
            } else if (k == 2) {
              len = (q[0] != -1) == (q[2] != -1) ? kDiagonal : 1.0;
            } else {
              continue;
            }
            const int32_t first = *std::find_if(q, q + 4, [](int32_t v) { return v != -1; });
            if (first >= 0 && static_cast<uint32_t>(first) < count) acc[static_cast<size_t>(first)] += len;
          }
        }
        return acc;
      },
      [](Sums a, const Sums& b) {
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) a[i] += b[i];
        return a;
      });
}

}  // namespace qv::algo
