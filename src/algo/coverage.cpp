// Growing and shrinking coverage by exact Euclidean distance, and coverage stored as grey surfaces.
#include "algo/coverage.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fault.hpp"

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
  k = 0;
  for (size_t q = 0; q < n; ++q) {
    while (z[k + 1] < double(q)) ++k;
    const double d = double(q) - double(v[k]);
    out[q] = static_cast<float>(std::min<double>(d * d + f[v[k]], kFar));
  }
}

}  // namespace

std::vector<float> expand_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(coverage.size() >= n, "coverage shorter than its rectangle");
  std::vector<float> out(coverage.begin(), coverage.begin() + static_cast<std::ptrdiff_t>(n));
  if (n == 0) return out;
  const float r = std::isfinite(radius) ? std::max(0.0f, radius) : 0.0f;
  // Columns first: the vertical distance to the nearest covered pixel (capped at kFar).
  std::vector<float> g(n);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, width, 64), [&](const tbb::blocked_range<uint32_t>& cols) {
    for (uint32_t x = cols.begin(); x < cols.end(); ++x) {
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
  // Then along rows. A row covered throughout is fully selected at once; a row with no covered pixel
  // within reach of any of its columns grows nothing.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    std::vector<float> f(width), d(width);
    std::vector<size_t> v;
    std::vector<double> z;
    for (uint32_t y = rows.begin(); y < rows.end(); ++y) {
      const size_t row = size_t{y} * width;
      if (std::all_of(g.begin() + row, g.begin() + row + width, [](float e) { return e == 0.0f; })) {
        std::fill(out.begin() + row, out.begin() + row + width, 1.0f);
        continue;
      }
      if (std::all_of(g.begin() + row, g.begin() + row + width, [&](float e) { return e > r + 1; })) continue;
      for (uint32_t x = 0; x < width; ++x) f[x] = g[row + x] >= kFar ? kFar : g[row + x] * g[row + x];
      distance_1d(f.data(), width, d.data(), v, z);
      for (uint32_t x = 0; x < width; ++x) {
        const float grown = std::clamp(r + 1.0f - std::sqrt(d[x]), 0.0f, 1.0f);
        out[row + x] = std::max(out[row + x], grown);
      }
    }
  });
  return out;
}

std::vector<float> contract_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(coverage.size() >= n, "coverage shorter than its rectangle");
  std::vector<float> inverse(n);
  for (size_t i = 0; i < n; ++i) inverse[i] = 1.0f - coverage[i];
  std::vector<float> out = expand_mask(inverse, width, height, radius);
  for (float& v : out) v = 1.0f - v;
  return out;
}

raster::Surface coverage_to_mask_surface(std::span<const float> values, const geom::Rect& rect) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  if (rect.empty()) return s;
  QV_ASSERT(values.size() >= rect.area(), "coverage shorter than its rectangle");
  auto w = raster::write_region_parallel(s, rect, values.first(static_cast<size_t>(rect.area())));
  QV_ASSERT(w.has_value(), "a coverage rectangle could not be stored");
  raster::drop_default_tiles(s);
  return s;
}

raster::Surface mask_to_selection_surface(const RegionMask& region) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  if (region.rect.empty() || region.coverage.size() != region.rect.area()) return s;
  auto w = raster::write_region_raw(s, region.rect, region.coverage);
  QV_ASSERT(w.has_value(), "a coverage rectangle could not be stored");
  raster::drop_default_tiles(s);
  return s;
}

}  // namespace qv::algo
