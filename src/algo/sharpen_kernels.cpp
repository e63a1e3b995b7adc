// The kernels that compare each pixel with a Gaussian-blurred copy of its neighbourhood: Unsharp
// Mask (with the fixed sharpen commands), Smart Sharpen and High Pass. Results are not clamped; the
// write-back quantises them.
#include <algorithm>
#include <cmath>

#include "algo/filter_kernels.hpp"
#include "algo/lane_math_p.hpp"

namespace qv::algo {

namespace {

// O (the tile's own samples, 0 outside the region) and B (the tile blurred at sigma = radius) give
// the result row by row through `row_op(b, o, n)`, which overwrites B. Pixels with alpha at or below
// 0 then get O back whole, and every other pixel its own alpha.
template <class RowOp>
Samples compare_with_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius,
                          RowOp row_op) {
  const std::vector<float> k = gaussian_kernel_1d(radius);
  Samples out = convolve_separable(in, tile, k, k, has_alpha);
  const uint32_t ch = in.channels;
  if (out.empty() || ch == 0) return out;
  const bool alpha = has_alpha && ch >= 2;
  const geom::Rect& src = in.rect;
  const bool region_ok = in.samples.size() == src.area() * ch;
  const int64_t w = tile.width();
  const size_t row = static_cast<size_t>(w) * ch;
  const int64_t a = std::max<int64_t>(tile.x0, src.x0), b = std::min<int64_t>(tile.x1, src.x1);
  std::vector<float> own(row, 0.0f);
  for (int64_t y = tile.y0; y < tile.y1; ++y) {
    const float* o = own.data();
    if (region_ok && y >= src.y0 && y < src.y1 && b > a) {
      const float* s = in.samples.data() + ((y - src.y0) * src.width() + (a - src.x0)) * ch;
      if (a == tile.x0 && b == tile.x1) {
        o = s;  // the whole row lies in the region: read it in place
      } else {
        std::fill(own.begin(), own.end(), 0.0f);
        std::copy(s, s + static_cast<size_t>(b - a) * ch, own.begin() + (a - tile.x0) * ch);
      }
    } else {
      std::fill(own.begin(), own.end(), 0.0f);
    }
    float* dst = out.data() + static_cast<size_t>(y - tile.y0) * row;
    row_op(dst, o, row);
    if (alpha)
      for (size_t i = 0; i < row; i += ch) {
        if (o[i + ch - 1] <= 0.0f)
          std::copy(o + i, o + i + ch, dst + i);
        else
          dst[i + ch - 1] = o[i + ch - 1];
      }
  }
  return out;
}

}  // namespace

Samples apply_unsharp_mask(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float amount,
                           float radius, float threshold) {
  const float gain = amount / 100.0f, limit = threshold / 255.0f;
  return compare_with_blur(in, tile, has_alpha, radius, [=](float* b, const float* o, size_t n) {
    detail::lanes_unsharp(b, o, gain, limit, n);
  });
}

Samples apply_smart_sharpen(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float amount,
                            float radius, float reduce_noise) {
  const float gain = amount / 100.0f;
  const float m = std::fmin(std::fmax(reduce_noise / 100.0f, 0.0f), 1.0f);
  return compare_with_blur(in, tile, has_alpha, radius, [=](float* b, const float* o, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const float d = o[i] - b[i];
      b[i] = o[i] + gain * d * (1.0f - m * std::exp(-40.0f * std::fabs(d)));
    }
  });
}

Samples apply_high_pass(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius) {
  return compare_with_blur(in, tile, has_alpha, radius,
                           [](float* b, const float* o, size_t n) { detail::lanes_high_pass(b, o, n); });
}

}  // namespace qv::algo
