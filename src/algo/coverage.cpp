// Growing and shrinking coverage by exact Euclidean distance, and coverage stored as grey surfaces.
#include "algo/coverage.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fault.hpp"

namespace qv::algo {

namespace {

constexpr double kFar = 1e30;

// Squared distance transform of one line (the lower envelope of the parabolas rooted at each sample):
// `f` in, `d` out, `n` samples `stride` apart. A sample at kFar stands for no covered pixel; its
// parabola is never the lowest where a covered pixel exists.
void distance_1d(const double* f, size_t n, size_t stride, double* d, std::vector<size_t>& v,
                 std::vector<double>& z) {
  v.assign(n, 0);
  z.assign(n + 1, 0);
  auto meet = [&](size_t q, size_t p) {
    return ((f[q * stride] + double(q) * double(q)) - (f[p * stride] + double(p) * double(p))) /
           (2.0 * (double(q) - double(p)));
  };
  size_t k = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (size_t q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (s <= z[k]) s = meet(q, v[--k]);  // z[0] is -inf, so k never passes 0
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (size_t q = 0; q < n; ++q) {
    while (z[k + 1] < double(q)) ++k;
    const double dq = double(q) - double(v[k]);
    d[q * stride] = dq * dq + f[v[k] * stride];
  }
}

}  // namespace

std::vector<float> expand_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius) {
  const size_t n = size_t{width} * height;
  QV_ASSERT(coverage.size() >= n, "coverage shorter than its rectangle");
  std::vector<float> out(coverage.begin(), coverage.begin() + static_cast<std::ptrdiff_t>(n));
  if (n == 0) return out;
  const double r = std::isfinite(radius) ? std::max(0.0f, radius) : 0.0;
  // Squared distance to the nearest covered pixel: columns first, then rows.
  std::vector<double> grid(n);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    grid[i] = coverage[i] >= 0.5f ? 0.0 : kFar;
    any = any || grid[i] == 0.0;
  }
  if (!any) return out;
  std::vector<double> tmp(n);
  tbb::parallel_for(size_t{0}, size_t{width}, [&](size_t x) {
    std::vector<size_t> v;
    std::vector<double> z;
    distance_1d(grid.data() + x, height, width, tmp.data() + x, v, z);
  });
  tbb::parallel_for(size_t{0}, size_t{height}, [&](size_t y) {
    std::vector<size_t> v;
    std::vector<double> z;
    distance_1d(tmp.data() + y * width, width, 1, grid.data() + y * width, v, z);
    for (size_t x = 0; x < width; ++x) {
      const size_t i = y * width + x;
      const double grown = std::clamp(r + 1.0 - std::sqrt(grid[i]), 0.0, 1.0);
      out[i] = std::max(out[i], static_cast<float>(grown));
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
