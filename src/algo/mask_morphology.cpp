/*
 * Grows or shrinks a soft selection mask by a radius, measuring Euclidean distance to pixels with
 * coverage of at least 0.5. The distance is split by axis: a pass over the columns fills a shared
 * grid, then a pass over the rows combines those values through the parabola envelope. The row
 * pass reads whole rows of that grid, so the column pass must finish first. Shrinking is growing
 * the inverted mask.
 */
#include "algo/mask_morphology.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::algo {

namespace {

constexpr float kFar = 1e20f;

// Squared distance along one line to the nearest entry of `f` below kFar, each entry adding its own
// squared offset (the lower envelope of parabolas).
void distance_1d(const float* f, size_t n, float* out, std::vector<size_t>& v, std::vector<double>& z) {
  v.resize(n);
  z.resize(n + 1);
  size_t first = 0;
  while (first < n && f[first] >= kFar) ++first;
  if (first == n) {
    std::fill(out, out + n, kFar);
    return;
  }
  // Position where the parabolas of entries q and p cross; beyond it the later entry q is nearer.
  // With f[0] = 0 and f[4] = 4 it gives (4 + 16) / 8 = 2.5, so positions 0 to 2 use entry 0.
  const auto meet = [&](size_t q, size_t p) {
    return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * (double(q) - double(p)));
  };
  size_t k = 0;
  v[0] = first;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (size_t q = first + 1; q < n; ++q) {
    if (f[q] >= kFar) continue;
    double s = meet(q, v[k]);
    while (s <= z[k]) s = meet(q, v[--k]);  // z[0] is -inf: k never goes below 0
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  // Queries run left to right, so k only moves forward and the scan stays linear.
  k = 0;
  for (size_t q = 0; q < n; ++q) {
    while (z[k + 1] < double(q)) ++k;
    const double d = double(q) - double(v[k]);
    out[q] = static_cast<float>(std::min<double>(d * d + f[v[k]], kFar));
  }
}

}  // namespace

std::vector<float> expand_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  std::vector<float> out(coverage.begin(), coverage.end());
  if (!(radius > 0) || width == 0 || height == 0 || coverage.size() != size_t{width} * height) return out;
  // Columns first: the vertical distance to the nearest covered pixel, squared (capped).
  std::vector<float> g(out.size());
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, width, 64), [&](const tbb::blocked_range<uint32_t>& r) {
    for (uint32_t x = r.begin(); x < r.end(); ++x) {
      // Counts plain pixel steps down, then up, keeping the smaller: a column of five covered only
      // at y = 2 ends as 2, 1, 0, 1, 2.
      float last = kFar;
      for (uint32_t y = 0; y < height; ++y) {
        const size_t i = size_t{y} * width + x;
        last = coverage[i] >= 0.5f ? 0.0f : (last >= kFar ? kFar : last + 1);
        g[i] = last;
      }
      last = kFar;
      for (uint32_t y = height; y-- > 0;) {
        const size_t i = size_t{y} * width + x;
        last = coverage[i] >= 0.5f ? 0.0f : (last >= kFar ? kFar : last + 1);
        g[i] = std::min(g[i], last);
      }
    }
  });
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 16), [&](const tbb::blocked_range<uint32_t>& r) {
    std::vector<float> f(width), d(width);
    std::vector<size_t> v;
    std::vector<double> z;
    for (uint32_t y = r.begin(); y < r.end(); ++y) {
      const size_t row = size_t{y} * width;
      // A row covered throughout is fully selected at once; a row with nothing covered in reach of any
      // column grows nothing.
      if (std::all_of(g.begin() + row, g.begin() + row + width, [](float v) { return v == 0.0f; })) {
        std::fill(out.begin() + row, out.begin() + row + width, 1.0f);
        continue;
      }
      if (std::all_of(g.begin() + row, g.begin() + row + width, [&](float v) { return v > radius + 1; })) continue;
      // The sentinel is passed through unsquared because 1e20 squared overflows a float.
      for (uint32_t x = 0; x < width; ++x) f[x] = g[row + x] >= kFar ? kFar : g[row + x] * g[row + x];
      distance_1d(f.data(), width, d.data(), v, z);
      for (uint32_t x = 0; x < width; ++x) {
        // Full coverage up to the radius, then a one-pixel linear falloff: for radius 2, distance
        // 2 gives 1, 2.5 gives 0.5 and 3 gives 0.
        const float grown = std::clamp(radius + 1.0f - std::sqrt(d[x]), 0.0f, 1.0f);
        // The maximum keeps soft coverage already present, so growing never lowers a pixel.
        out[row + x] = std::max(out[row + x], grown);
      }
    }
  });
  return out;
}

// Pixels beyond the image border don't count as uncovered, so a fully covered mask isn't eroded
// from its edges.
std::vector<float> contract_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  std::vector<float> inverse(coverage.size());
  for (size_t i = 0; i < coverage.size(); ++i) inverse[i] = 1.0f - coverage[i];
  std::vector<float> out = expand_mask(inverse, width, height, radius);
  for (float& v : out) v = 1.0f - v;
  return out;
}

}  // namespace qv::algo
