// Exposure factors, relative exposure values, median-bitmap alignment and exposure estimates.
#include "algo/hdr.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/fault.hpp"

namespace qv::algo {

std::vector<double> exposure_factors(const nlohmann::json& exposures) {
  std::vector<double> out;
  if (!exposures.is_array()) return out;
  out.reserve(exposures.size());
  for (const auto& e : exposures) out.push_back(e.is_number() ? std::exp2(e.get<double>()) : 1.0);
  return out;
}

std::vector<double> relative_ev(std::span<const double> values, double reference) {
  std::vector<double> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = std::log2(values[i] / reference);
  return out;
}

namespace {

// Larger values give larger keys, NaN above +inf.
int64_t total_key(double v) {
  const int64_t bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<int64_t>::max() : bits;
}

}  // namespace

std::vector<float> halve_plane(uint32_t width, uint32_t height, std::span<const float> plane) {
  const size_t w = width / 2, h = height / 2;
  QV_ASSERT(plane.size() >= size_t{width} * height, "halve_plane: plane smaller than its size");
  std::vector<float> out(w * h);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 32), [&](const tbb::blocked_range<size_t>& rows) {
    for (size_t y = rows.begin(); y < rows.end(); ++y) {
      const float* r0 = plane.data() + 2 * y * width;
      const float* r1 = r0 + width;
      for (size_t x = 0; x < w; ++x) out[y * w + x] = 0.25f * (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
    }
  });
  return out;
}

ThresholdBitmaps threshold_bitmaps(std::span<const float> plane) {
  ThresholdBitmaps out;
  if (plane.empty()) return out;
  std::vector<float> sorted(plane.begin(), plane.end());
  const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end(),
                   [](float a, float b) { return total_key(a) < total_key(b); });
  const float m = *mid;
  constexpr float kNoise = 4.0f / 255.0f;
  out.threshold.resize(plane.size());
  out.exclusion.resize(plane.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, plane.size(), 1 << 16), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      out.threshold[i] = plane[i] > m ? 1 : 0;
      out.exclusion[i] = std::fabs(plane[i] - m) > kNoise ? 1 : 0;
    }
  });
  return out;
}

std::array<int32_t, 2> align_exposure_pair(uint32_t width, uint32_t height, std::span<const float> first,
                                           std::span<const float> second, uint32_t levels) {
  if (height < 16 || width < 16 || levels == 0) return {0, 0};
  const size_t w = width, h = height;
  QV_ASSERT(first.size() >= w * h && second.size() >= w * h, "align_exposure_pair: plane smaller than its size");
  const std::array<int32_t, 2> coarse = align_exposure_pair(width / 2, height / 2, halve_plane(width, height, first),
                                                           halve_plane(width, height, second), levels - 1);
  const ThresholdBitmaps a = threshold_bitmaps(first.first(w * h));
  const ThresholdBitmaps b = threshold_bitmaps(second.first(w * h));
  auto error = [&](int32_t dx, int32_t dy) {
    // Rows and columns of a whose partner lies inside b.
    const int64_t y0 = std::max<int64_t>(0, dy), y1 = std::min<int64_t>(static_cast<int64_t>(h), static_cast<int64_t>(h) + dy);
    const int64_t x0 = std::max<int64_t>(0, dx), x1 = std::min<int64_t>(static_cast<int64_t>(w), static_cast<int64_t>(w) + dx);
    if (y0 >= y1 || x0 >= x1) return uint64_t{0};
    return tbb::parallel_reduce(
        tbb::blocked_range<int64_t>(y0, y1, 32), uint64_t{0},
        [&](const tbb::blocked_range<int64_t>& rows, uint64_t acc) {
          for (int64_t y = rows.begin(); y < rows.end(); ++y) {
            const size_t ra = static_cast<size_t>(y) * w, rb = static_cast<size_t>(y - dy) * w;
            for (int64_t x = x0; x < x1; ++x) {
              const size_t ia = ra + static_cast<size_t>(x), ib = rb + static_cast<size_t>(x - dx);
              acc += static_cast<uint64_t>((a.threshold[ia] ^ b.threshold[ib]) & a.exclusion[ia] & b.exclusion[ib]);
            }
          }
          return acc;
        },
        [](uint64_t l, uint64_t r) { return l + r; });
  };
  // The centre candidate goes first so that equal errors (a flat pair has no trusted pixel at all)
  // keep the coarser result instead of drifting one pixel up and left at every level.
  const int32_t cx = 2 * coarse[0], cy = 2 * coarse[1];
  std::array<int32_t, 2> best{cx, cy};
  uint64_t best_error = error(cx, cy);
  for (int32_t dy = cy - 1; dy <= cy + 1; ++dy)
    for (int32_t dx = cx - 1; dx <= cx + 1; ++dx) {
      if (dx == cx && dy == cy) continue;
      const uint64_t e = error(dx, dy);
      if (e < best_error) {
        best_error = e;
        best = {dx, dy};
      }
    }
  return best;
}

std::vector<double> estimate_relative_exposures(std::span<const std::vector<float>> images) {
  const size_t n = images.size();
  std::vector<double> exposure(n, 1.0);
  if (n == 0) return exposure;
  auto luma = [](const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; };
  std::vector<double> mean(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const size_t count = images[i].size() / 4;
    double sum = 0;
    for (size_t k = 0; k < count; ++k) sum += luma(images[i].data() + 4 * k);
    mean[i] = sum / static_cast<double>(std::max<size_t>(count, 1));
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) { return total_key(mean[l]) < total_key(mean[r]); });
  auto lin = [](float y) { return std::pow((y + 0.055f) / 1.055f, 2.4f); };
  for (size_t k = 0; k + 1 < n; ++k) {
    const size_t d = order[k], b = order[k + 1];
    const size_t m = std::min(images[d].size(), images[b].size()) / 4;
    std::vector<double> ratios;
    for (size_t i = 0; i < m; i += 7) {
      const float yd = luma(images[d].data() + 4 * i), yb = luma(images[b].data() + 4 * i);
      if (!(yd >= 0.08f && yd < 0.92f && yb >= 0.08f && yb < 0.92f)) continue;
      ratios.push_back(static_cast<double>(lin(yb)) / std::max(static_cast<double>(lin(yd)), 1e-6));
    }
    if (ratios.empty()) {
      exposure[b] = 2 * exposure[d];
      continue;
    }
    std::sort(ratios.begin(), ratios.end());
    exposure[b] = std::max(ratios[ratios.size() / 2], 1.0) * exposure[d];
  }
  return exposure;
}

}  // namespace qv::algo
