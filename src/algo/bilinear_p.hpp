// The bilinear sampler of the remapping kernels in a form the compiler can inline into their pixel
// loops. sample_bilinear checks the region, dispatches on the channel count and finds the taps on
// every call; a kernel that samples a whole tile does the first two once, through BilinearSampler, and
// keeps only the tap search per pixel. The arithmetic is sample_bilinear's own (it calls the same
// bilinear_lanes), so both give the same bits for every position.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "algo/filter_region.hpp"

namespace qv::algo::detail {

typedef float BilinearLanes __attribute__((vector_size(16)));

// The weighted sum of the four taps px (null reads 0; taps of weight 0 are skipped) of up to four
// channels as one vector; with alpha the colour lanes are the alpha-weighted mean and lane C - 1 is the
// alpha total. Lanes past C are unused.
template <int C>
[[gnu::always_inline]] inline BilinearLanes bilinear_lanes(const float* const* px, const float* wt,
                                                           bool has_alpha) {
  static_assert(C >= 1 && C <= 4);
  BilinearLanes acc = {};
  float total = 0.0f;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    if (!(wt[k] > 0.0f)) continue;
    const float* p = px[k];
    const float w = has_alpha ? wt[k] * (p ? p[C - 1] : 0.0f) : wt[k];
    if (p) {
      BilinearLanes v = {};
      std::memcpy(&v, p, C * sizeof(float));
      acc += w * v;
    }
    total += w;
  }
  if (has_alpha) {
    if (total > 0.0f) acc /= total;
    acc[C - 1] = total;
  }
  return acc;
}

// v moved into [lo, hi) by periodic repetition, a side below 2 counting as 1 (EdgeMode::Wrap along
// one axis; a value inside stays as it is).
inline int64_t wrap_into(int64_t v, int32_t lo, int32_t hi) {
  int64_t side = int64_t{hi} - lo;
  if (side < 2) side = 1;
  int64_t m = (v - lo) % side;
  if (m < 0) m += side;
  return lo + m;
}

class BilinearSampler {
 public:
  BilinearSampler(const SourceRegion& region, EdgeMode edge, const geom::Rect& bounds)
      : region_(region), bounds_(bounds), edge_(edge) {
    const geom::Rect& rr = region.rect;
    const bool consistent = region.channels > 0 && region.samples.size() == rr.area() * region.channels;
    // Tap (ix, iy) and its far neighbours lie inside both rectangles when ix is in [x_lo, x_hi) and
    // iy in [y_lo, y_hi); an inconsistent region leaves the window empty.
    x_lo_ = std::max(bounds.x0, rr.x0);
    x_hi_ = int64_t{std::min(bounds.x1, rr.x1)} - 1;
    y_lo_ = std::max(bounds.y0, rr.y0);
    y_hi_ = int64_t{std::min(bounds.y1, rr.y1)} - 1;
    if (!consistent) x_hi_ = x_lo_;
    // Taps past the bounds are moved along each axis apart (as edge_pixel moves a point outside); they
    // then lie in the region when it holds the bounds.
    edges_inline_ = consistent && !bounds.empty() && geom::rect_intersect(bounds, rr) == bounds;
    data_ = region.samples.data();
    stride_ = static_cast<size_t>(rr.width()) * region.channels;
  }

  // sample_bilinear(region, x, y, edge, bounds, A, out[0 .. C)), C the region's channel count.
  template <int C, bool A>
  [[gnu::always_inline]] void sample(float x, float y, float* out) const {
    const float gx = x - 0.5f, gy = y - 0.5f;
    const float flx = std::floor(gx), fly = std::floor(gy);
    constexpr float kLimit = 2.0e9f;
    if (std::fabs(flx) < kLimit && std::fabs(fly) < kLimit) {
      const auto ix = static_cast<int32_t>(flx), iy = static_cast<int32_t>(fly);
      if (ix >= x_lo_ && ix < x_hi_ && iy >= y_lo_ && iy < y_hi_) {
        const float fx = gx - flx, fy = gy - fly;
        const float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        const float* px[4];
        px[0] = data_ + static_cast<size_t>(int64_t{iy} - region_.rect.y0) * stride_ +
                static_cast<size_t>(int64_t{ix} - region_.rect.x0) * C;
        px[1] = px[0] + C;
        px[2] = px[0] + stride_;
        px[3] = px[2] + C;
        const BilinearLanes acc = bilinear_lanes<C>(px, wt, A);
        std::memcpy(out, &acc, C * sizeof(float));
        return;
      }
      if (edges_inline_) {
        const float fx = gx - flx, fy = gy - fly;
        const float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        int64_t xs[2] = {ix, int64_t{ix} + 1}, ys[2] = {iy, int64_t{iy} + 1};
        bool in_x[2], in_y[2];
        for (int k = 0; k < 2; ++k) {
          in_x[k] = xs[k] >= bounds_.x0 && xs[k] < bounds_.x1;
          in_y[k] = ys[k] >= bounds_.y0 && ys[k] < bounds_.y1;
          if (edge_ == EdgeMode::Clamp) {
            xs[k] = std::clamp<int64_t>(xs[k], bounds_.x0, int64_t{bounds_.x1} - 1);
            ys[k] = std::clamp<int64_t>(ys[k], bounds_.y0, int64_t{bounds_.y1} - 1);
          } else if (edge_ == EdgeMode::Wrap) {
            xs[k] = wrap_into(xs[k], bounds_.x0, bounds_.x1);
            ys[k] = wrap_into(ys[k], bounds_.y0, bounds_.y1);
          }
        }
        const float* px[4];
        for (int k = 0; k < 4; ++k) {
          const int kx = k & 1, ky = k >> 1;
          px[k] = edge_ == EdgeMode::Transparent && !(in_x[kx] && in_y[ky])
                      ? nullptr
                      : data_ + static_cast<size_t>(ys[ky] - region_.rect.y0) * stride_ +
                            static_cast<size_t>(xs[kx] - region_.rect.x0) * C;
        }
        const BilinearLanes acc = bilinear_lanes<C>(px, wt, A);
        std::memcpy(out, &acc, C * sizeof(float));
        return;
      }
    }
    // Far and non-finite positions, and edges of a region that does not hold the bounds.
    sample_bilinear(region_, x, y, edge_, bounds_, A, std::span<float>(out, C));
  }

 private:
  const SourceRegion& region_;
  geom::Rect bounds_;
  EdgeMode edge_;
  bool edges_inline_ = false;
  int64_t x_lo_ = 0, x_hi_ = 0, y_lo_ = 0, y_hi_ = 0;
  const float* data_ = nullptr;
  size_t stride_ = 0;
};

// Calls body(std::integral_constant<int, C>{}, std::bool_constant<A>{}) for the region's channel count
// C (1 to 4) and the alpha flag A, and returns true; false for other counts, which the caller samples
// through sample_bilinear.
template <class Body>
bool with_bilinear_lanes(uint32_t channels, bool has_alpha, Body&& body) {
  const auto pick = [&](auto c) {
    if (has_alpha)
      body(c, std::true_type{});
    else
      body(c, std::false_type{});
    return true;
  };
  switch (channels) {
    case 1:
      return pick(std::integral_constant<int, 1>{});
    case 2:
      return pick(std::integral_constant<int, 2>{});
    case 3:
      return pick(std::integral_constant<int, 3>{});
    case 4:
      return pick(std::integral_constant<int, 4>{});
    default:
      return false;
  }
}

}  // namespace qv::algo::detail
