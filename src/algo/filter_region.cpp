// The shared input, sampling and blurring routines of the filter kernels.
#include "algo/filter_region.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "algo/bilinear_p.hpp"
#include "algo/lane_math_p.hpp"
#include "algo/result_buffers_p.hpp"
#include "color/display_convert.hpp"
#include "color/luma.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo {

namespace {

// A region whose sample count does not match its rectangle is read as if it held nothing, so a kernel
// never indexes past its input.
bool region_consistent(const SourceRegion& r) {
  return r.channels > 0 && r.samples.size() == r.rect.area() * r.channels;
}

// The pixel of the region at (x, y) after moving it by `edge` against `bounds`, or null where the
// result is 0 in every channel.
const float* edge_pixel(const SourceRegion& region, int32_t x, int32_t y, EdgeMode edge,
                        const geom::Rect& bounds) {
  if (!bounds.contains(x, y)) {
    switch (edge) {
      case EdgeMode::Transparent:
        return nullptr;
      case EdgeMode::Clamp:
        if (bounds.empty()) return nullptr;
        x = std::clamp(x, bounds.x0, bounds.x1 - 1);
        y = std::clamp(y, bounds.y0, bounds.y1 - 1);
        break;
      case EdgeMode::Wrap:
        x = static_cast<int32_t>(detail::wrap_into(x, bounds.x0, bounds.x1));
        y = static_cast<int32_t>(detail::wrap_into(y, bounds.y0, bounds.y1));
        break;
    }
  }
  if (!region.rect.contains(x, y) || !region_consistent(region)) return nullptr;
  const uint64_t w = static_cast<uint64_t>(region.rect.width());
  const uint64_t idx = (static_cast<uint64_t>(int64_t{y} - region.rect.y0) * w +
                        static_cast<uint64_t>(int64_t{x} - region.rect.x0)) *
                       region.channels;
  return region.samples.data() + idx;
}

// The weighted sum of the four bilinear taps px (null reads 0; taps of weight 0 are skipped) into
// `out` (at most `channels` values), colour alpha-weighted with has_alpha. C is the channel count
// when known at compile time (the sums then stay in registers), 0 otherwise.
template <int C>
void bilinear_taps(const float* const* px, const float* wt, bool has_alpha, uint32_t channels,
                   std::span<float> out) {
  const uint32_t ch = C > 0 ? C : channels;
  constexpr uint32_t kMax = C > 0 ? C : 16;
  float local[kMax] = {};
  std::vector<float> wide;  // only for channel counts no colour mode has
  float* acc = local;
  if (ch > kMax) {
    wide.assign(ch, 0.0f);
    acc = wide.data();
  }
  float total = 0.0f;
  const uint32_t colours = has_alpha ? ch - 1 : ch;
  for (int k = 0; k < 4; ++k) {
    if (!(wt[k] > 0.0f)) continue;
    const float* p = px[k];
    if (!has_alpha) {
      if (p)
#pragma GCC unroll 8
        for (uint32_t c = 0; c < ch; ++c) acc[c] += wt[k] * p[c];
      continue;
    }
    const float a = p ? p[ch - 1] : 0.0f;
    const float wa = wt[k] * a;
    if (p)
#pragma GCC unroll 8
      for (uint32_t c = 0; c < colours; ++c) acc[c] += wa * p[c];
    total += wa;
  }
  if (has_alpha) {
    if (total > 0.0f)
#pragma GCC unroll 8
      for (uint32_t c = 0; c < colours; ++c) acc[c] /= total;
    acc[ch - 1] = total;
  }
  if (out.size() >= ch) {
#pragma GCC unroll 8
    for (uint32_t c = 0; c < ch; ++c) out[c] = acc[c];
    for (size_t c = ch; c < out.size(); ++c) out[c] = 0.0f;
  } else {
    for (size_t c = 0; c < out.size(); ++c) out[c] = acc[c];
  }
}

// Up to four channels as one vector (bilinear_p.hpp), written into `out` (at most C values, zeros
// past them).
template <int C>
void bilinear_taps_vec(const float* const* px, const float* wt, bool has_alpha, std::span<float> out) {
  const detail::BilinearLanes acc = detail::bilinear_lanes<C>(px, wt, has_alpha);
  if (out.size() == C) {
    std::memcpy(out.data(), &acc, C * sizeof(float));
    return;
  }
  const size_t n = std::min<size_t>(out.size(), C);
  for (size_t c = 0; c < n; ++c) out[c] = acc[c];
  for (size_t c = n; c < out.size(); ++c) out[c] = 0.0f;
}

}  // namespace

uint32_t filter_channels(raster::ColorMode mode, bool has_alpha) {
  const auto m = static_cast<size_t>(mode);
  const uint32_t colour = m < std::size(raster::kChannelCount) ? raster::kChannelCount[m] : 3;
  return colour + (has_alpha ? 1u : 0u);
}

std::vector<float> crop_region(const SourceRegion& region, const geom::Rect& rect) {
  const uint32_t ch = region.channels;
  const int64_t w = rect.width(), h = rect.height();
  const size_t length = static_cast<size_t>(w * h) * ch;
  const geom::Rect& src = region.rect;
  const int64_t ix0 = std::max<int64_t>(rect.x0, src.x0), ix1 = std::min<int64_t>(rect.x1, src.x1);
  const int64_t iy0 = std::max<int64_t>(rect.y0, src.y0), iy1 = std::min<int64_t>(rect.y1, src.y1);
  const bool consistent = region_consistent(region);
  // Most kernels start their result as the tile's input: when the region covers the tile every sample
  // is copied, so a buffer handed back by the driver serves without faulting in fresh pages.
  if (length > 0 && consistent && ix0 == rect.x0 && ix1 == rect.x1 && iy0 == rect.y0 && iy1 == rect.y1) {
    std::vector<float> out = detail::take_result_buffer(length);
    const size_t row = static_cast<size_t>(w) * ch;
    for (int64_t y = iy0; y < iy1; ++y)
      std::memcpy(out.data() + static_cast<size_t>(y - rect.y0) * row,
                  region.samples.data() + ((y - src.y0) * src.width() + (ix0 - src.x0)) * ch, row * sizeof(float));
    return out;
  }
  std::vector<float> out(length, 0.0f);
  if (out.empty() || !consistent) return out;
  if (ix1 <= ix0 || iy1 <= iy0) return out;
  const int64_t sw = src.width();
  const size_t run = static_cast<size_t>(ix1 - ix0) * ch * sizeof(float);
  for (int64_t y = iy0; y < iy1; ++y) {
    const float* s = region.samples.data() + ((y - src.y0) * sw + (ix0 - src.x0)) * ch;
    float* d = out.data() + ((y - rect.y0) * w + (ix0 - rect.x0)) * ch;
    std::memcpy(d, s, run);
  }
  return out;
}

std::vector<float> crop_region_premultiplied(const SourceRegion& region, const geom::Rect& rect,
                                             bool premultiply) {
  std::vector<float> out = crop_region(region, rect);
  const uint32_t ch = region.channels;
  if (!premultiply || ch < 2) return out;
  for (size_t i = 0; i < out.size(); i += ch) {
    const float a = out[i + ch - 1];
    for (uint32_t c = 0; c + 1 < ch; ++c) out[i + c] *= a;
  }
  return out;
}

float fetch_sample(const SourceRegion& region, int32_t x, int32_t y, uint32_t channel, EdgeMode edge,
                   const geom::Rect& bounds) {
  if (channel >= region.channels) return 0.0f;
  const float* p = edge_pixel(region, x, y, edge, bounds);
  return p ? p[channel] : 0.0f;
}

void sample_bilinear(const SourceRegion& region, float x, float y, EdgeMode edge, const geom::Rect& bounds,
                     bool has_alpha, std::span<float> out) {
  const float gx = x - 0.5f, gy = y - 0.5f;
  const float flx = std::floor(gx), fly = std::floor(gy);
  const float fx = gx - flx, fy = gy - fly;
  // Positions far outside any i32 raster read nothing (and NaN never reaches an integer cast).
  constexpr float kLimit = 2.0e9f;
  if (region.channels == 0 || !(std::fabs(flx) < kLimit && std::fabs(fly) < kLimit)) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  const auto ix = static_cast<int32_t>(flx), iy = static_cast<int32_t>(fly);
  const float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  const float* px[4];
  const geom::Rect& rr = region.rect;
  if (ix >= std::max(bounds.x0, rr.x0) && int64_t{ix} + 1 < std::min(bounds.x1, rr.x1) &&
      iy >= std::max(bounds.y0, rr.y0) && int64_t{iy} + 1 < std::min(bounds.y1, rr.y1) &&
      region_consistent(region)) {
    // The common case: all four taps inside the edge rectangle and the region, read in place.
    const size_t stride = static_cast<size_t>(rr.width()) * region.channels;
    px[0] = region.samples.data() + static_cast<size_t>(int64_t{iy} - rr.y0) * stride +
            static_cast<size_t>(int64_t{ix} - rr.x0) * region.channels;
    px[1] = px[0] + region.channels;
    px[2] = px[0] + stride;
    px[3] = px[2] + region.channels;
  } else {
    const int32_t cx[4] = {ix, ix + 1, ix, ix + 1};
    const int32_t cy[4] = {iy, iy, iy + 1, iy + 1};
    for (int k = 0; k < 4; ++k)
      px[k] = wt[k] > 0.0f ? edge_pixel(region, cx[k], cy[k], edge, bounds) : nullptr;
  }
  switch (region.channels) {
    case 1:
      return bilinear_taps_vec<1>(px, wt, has_alpha, out);
    case 2:
      return bilinear_taps_vec<2>(px, wt, has_alpha, out);
    case 3:
      return bilinear_taps_vec<3>(px, wt, has_alpha, out);
    case 4:
      return bilinear_taps_vec<4>(px, wt, has_alpha, out);
    case 5:
      return bilinear_taps<5>(px, wt, has_alpha, 5, out);
    default:
      return bilinear_taps<0>(px, wt, has_alpha, region.channels, out);
  }
}

void box_blur_rows(std::span<float> samples, uint32_t width, uint32_t channels, uint32_t radius,
                   std::vector<float>& scratch) {
  if (width == 0 || radius == 0 || channels == 0) return;
  const size_t row = size_t{width} * channels;
  const size_t rows = samples.size() / row;
  // Four rows at a time through a copy, since the box reads ahead of what it writes.
  if (scratch.size() < 4 * row) scratch.resize(4 * row);
  for (size_t y = 0; y < rows; y += 4) {
    const size_t group = std::min<size_t>(4, rows - y);
    std::memcpy(scratch.data(), samples.data() + y * row, group * row * sizeof(float));
    const float* src[4];
    float* dst[4];
    for (size_t g = 0; g < group; ++g) {
      src[g] = scratch.data() + g * row;
      dst[g] = samples.data() + (y + g) * row;
    }
    raster::box_mean_lines(src, dst, group, width, channels, radius, raster::BoxSum::F64Scaled);
  }
}

void box_blur_columns(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                      uint32_t radius, std::vector<float>& scratch) {
  if (width == 0 || height == 0 || radius == 0 || channels == 0) return;
  const size_t row = size_t{width} * channels;
  const size_t total = row * height;
  if (samples.size() < total) return;
  // The columns all advance together: the raster is one line whose pixels are its rows.
  if (scratch.size() < total) scratch.resize(total);
  std::memcpy(scratch.data(), samples.data(), total * sizeof(float));
  const float* src = scratch.data();
  float* dst = samples.data();
  raster::box_mean_lines(&src, &dst, 1, height, static_cast<uint32_t>(row), radius,
                         raster::BoxSum::F64Scaled);
}

namespace {

// Boxes of `radii` along the rows, then down the columns. Planes of at least kParallelBlurSamples values
// go in groups of whole four-row blocks and in column strips copied out and back; every row and every
// column is blurred by the same arithmetic either way, so the result is the same whatever the split.
// With `source` the row passes read it instead of the samples (both width x height x channels, not
// overlapping unless the same), and on the pool the column passes cover columns [first, end) alone.
void blur_plane_boxes(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                      std::span<const uint32_t> radii, const float* source = nullptr, uint32_t first = 0,
                      uint32_t end = UINT32_MAX) {
  const size_t row = size_t{width} * channels;
  const size_t total = std::min(samples.size(), row * height);
  if (source && source != samples.data() && (total < kParallelBlurSamples || samples.size() < row * height)) {
    std::copy_n(source, total, samples.data());
    source = nullptr;
  }
  if (total < kParallelBlurSamples || samples.size() < row * height) {
    std::vector<float> scratch;
    for (uint32_t r : radii) box_blur_rows(samples.first(total), width, channels, r, scratch);
    for (uint32_t r : radii) box_blur_columns(samples, width, height, channels, r, scratch);
    return;
  }
  // A radius of 0 leaves the samples as they are. Rows go four at a time through one copy, their boxes
  // from one copy to the other and the last one straight back into the plane (box_blur_rows'
  // arithmetic, without a copy per box); a strip of columns likewise (box_blur_columns').
  size_t boxes = 0;
  for (size_t i = 0; i < radii.size(); ++i)
    if (radii[i] > 0) boxes = i + 1;
  if (!source) source = samples.data();
  if (boxes == 0) {
    if (source != samples.data()) std::copy_n(source, total, samples.data());
    return;
  }
  constexpr size_t kRowBlock = 64;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, (size_t{height} + kRowBlock - 1) / kRowBlock),
                    [&](const tbb::blocked_range<size_t>& r) {
                      std::vector<float> one(4 * row), two(4 * row);
                      const size_t y0 = r.begin() * kRowBlock, y1 = std::min<size_t>(r.end() * kRowBlock, height);
                      for (size_t y = y0; y < y1; y += 4) {
                        const size_t group = std::min<size_t>(4, y1 - y);
                        std::memcpy(one.data(), source + y * row, group * row * sizeof(float));
                        for (size_t i = 0; i < boxes; ++i) {
                          if (radii[i] == 0) continue;
                          const bool last = i + 1 == boxes;
                          const float* src[4];
                          float* dst[4];
                          for (size_t g = 0; g < group; ++g) {
                            src[g] = one.data() + g * row;
                            dst[g] = last ? samples.data() + (y + g) * row : two.data() + g * row;
                          }
                          raster::box_mean_lines(src, dst, group, width, channels, radii[i], raster::BoxSum::F64Scaled);
                          std::swap(one, two);
                        }
                      }
                    });
  constexpr uint32_t kStrip = 64;
  end = std::min(end, width);
  if (first >= end) return;
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, (end - first + kStrip - 1) / kStrip), [&](const tbb::blocked_range<uint32_t>& r) {
    std::vector<float> strip, other;
    for (uint32_t s = r.begin(); s < r.end(); ++s) {
      const uint32_t x0 = first + s * kStrip, w = std::min(kStrip, end - x0);
      const size_t span = size_t{w} * channels;
      float* const column0 = samples.data() + size_t{x0} * channels;
      strip.resize(span * height);
      other.resize(span * height);
      for (size_t y = 0; y < height; ++y) std::copy_n(column0 + y * row, span, strip.data() + y * span);
      for (size_t i = 0; i < boxes; ++i) {
        if (radii[i] == 0) continue;
        const bool last = i + 1 == boxes;
        raster::box_mean_columns(strip.data(), span, last ? column0 : other.data(), last ? row : span, span, height,
                                 radii[i], raster::BoxSum::F64Scaled);
        std::swap(strip, other);
      }
    }
  });
}

}  // namespace

void box_blur_plane(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                    uint32_t radius) {
  if (width == 0 || height == 0 || radius == 0 || channels == 0) return;
  const uint32_t radii[1] = {radius};
  blur_plane_boxes(samples, width, height, channels, radii);
}

void box_mean_interleaved(std::span<float> grid, uint32_t width, uint32_t height, uint32_t channels,
                          uint32_t radius) {
  box_blur_plane(grid, width, height, channels, radius);
}

void gaussian_blur_plane(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                         float sigma) {
  if (!(sigma >= 0.3f) || width == 0 || height == 0 || channels == 0) return;
  const std::array<uint32_t, 3> radii = gaussian_box_radii(sigma);
  blur_plane_boxes(samples, width, height, channels, radii);
}

void gaussian_blur_columns_of(std::span<const float> source, std::span<float> out, uint32_t width, uint32_t height,
                              uint32_t channels, float sigma, uint32_t first, uint32_t end) {
  const size_t n = std::min(source.size(), out.size());
  if (!(sigma >= 0.3f) || width == 0 || height == 0 || channels == 0) {
    std::copy_n(source.data(), n, out.data());
    return;
  }
  const std::array<uint32_t, 3> radii = gaussian_box_radii(sigma);
  blur_plane_boxes(out.first(n), width, height, channels, radii, source.data(), first, end);
}

namespace {

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// One box pass of radius r along n pixels of `vec` samples: pixel i is read at src + i * src_stride and
// written at dst + i * dst_stride, plane position origin + i, positions past the ends repeating the end
// pixels. The box over lo..lo + 2r is either the whole block starting at lo or the tail of the block
// holding lo plus the head of the block after it; tails are summed from the block's end, heads from its
// start, so the rounding of a mean never depends on where the line starts.
// Fixed is vec when the caller knows it at compile time (a row's channels), 0 otherwise.
template <size_t Fixed = 0>
void anchored_box_line(const float* src, size_t src_stride, float* dst, size_t dst_stride, int64_t n,
                       size_t any_vec, int64_t origin, uint32_t radius, std::vector<double>& tail,
                       std::vector<double>& head) {
  const size_t vec = Fixed ? Fixed : any_vec;
  const int64_t r = radius, S = 2 * r + 1;
  const double inv = 1.0 / static_cast<double>(S);
  tail.resize(static_cast<size_t>(S) * vec);
  head.resize(static_cast<size_t>(S) * vec);
  const auto at = [&](int64_t a) { return src + static_cast<size_t>(std::clamp<int64_t>(a - origin, 0, n - 1)) * src_stride; };
  const int64_t first = origin - r, last = origin + n - 1 - r;  // the boxes' first positions
  for (int64_t bs = floor_div(first, S) * S; bs <= last; bs += S) {
    const int64_t lo0 = std::max(bs, first), lo1 = std::min(bs + S - 1, last);
    // Tails of this block from lo0 on, heads of the next one up to the last box's end.
    for (int64_t j = S - 1; j >= lo0 - bs; --j) {
      const float* v = at(bs + j);
      double* t = tail.data() + static_cast<size_t>(j) * vec;
      if (j == S - 1) {
        for (size_t c = 0; c < vec; ++c) t[c] = v[c];
      } else {
        const double* next = t + vec;
        for (size_t c = 0; c < vec; ++c) t[c] = next[c] + v[c];
      }
    }
    for (int64_t j = 0; j <= lo1 - bs - 1; ++j) {
      const float* v = at(bs + S + j);
      double* h = head.data() + static_cast<size_t>(j) * vec;
      if (j == 0) {
        for (size_t c = 0; c < vec; ++c) h[c] = v[c];
      } else {
        const double* prev = h - vec;
        for (size_t c = 0; c < vec; ++c) h[c] = prev[c] + v[c];
      }
    }
    for (int64_t lo = lo0; lo <= lo1; ++lo) {
      float* o = dst + static_cast<size_t>(lo + r - origin) * dst_stride;
      const double* t = tail.data() + static_cast<size_t>(lo - bs) * vec;
      if (lo == bs) {
        for (size_t c = 0; c < vec; ++c) o[c] = static_cast<float>(t[c] * inv);
      } else {
        const double* h = head.data() + static_cast<size_t>(lo - bs - 1) * vec;
        for (size_t c = 0; c < vec; ++c) o[c] = static_cast<float>((t[c] + h[c]) * inv);
      }
    }
  }
}

}  // namespace

void gaussian_blur_anchored(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                            float sigma, int64_t x0, int64_t y0) {
  if (!(sigma >= 0.3f) || width == 0 || height == 0 || channels == 0) return;
  const size_t row = size_t{width} * channels;
  if (samples.size() < row * height) return;
  const std::array<uint32_t, 3> radii = gaussian_box_radii(sigma);
  // Every row and every column gets the same arithmetic however the work is split.
  const size_t grain = row * height >= kParallelBlurSamples ? 16 : height;
  // Rows of a few channels take a pass compiled for their channel count, whose per-pixel loops unroll.
  const auto row_pass = [&]<size_t Fixed>() {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, height, grain),
                      [&](const tbb::blocked_range<size_t>& range) {
                        std::vector<float> line(row);
                        std::vector<double> tail, head;
                        for (size_t y = range.begin(); y < range.end(); ++y)
                          for (const uint32_t r : radii) {
                            if (r == 0) continue;
                            float* p = samples.data() + y * row;
                            std::copy_n(p, row, line.data());
                            anchored_box_line<Fixed>(line.data(), channels, p, channels, width, channels, x0,
                                                     r, tail, head);
                          }
                      });
  };
  const auto dispatch = [&]<size_t... Cs>(std::index_sequence<Cs...>) {
    if (!((channels == Cs + 1 ? (row_pass.template operator()<Cs + 1>(), true) : false) || ...))
      row_pass.template operator()<0>();
  };
  dispatch(std::make_index_sequence<5>{});
  constexpr uint32_t kStrip = 64;
  const uint32_t strips = (width + kStrip - 1) / kStrip;
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, strips, row * height >= kParallelBlurSamples ? 1 : strips),
                    [&](const tbb::blocked_range<uint32_t>& range) {
                      std::vector<float> strip;
                      std::vector<double> tail, head;
                      for (uint32_t s = range.begin(); s < range.end(); ++s) {
                        const uint32_t x = s * kStrip, w = std::min(kStrip, width - x);
                        const size_t span = size_t{w} * channels;
                        strip.resize(span * height);
                        float* base = samples.data() + size_t{x} * channels;
                        for (const uint32_t r : radii) {
                          if (r == 0) continue;
                          for (size_t y = 0; y < height; ++y) std::copy_n(base + y * row, span, strip.data() + y * span);
                          anchored_box_line(strip.data(), span, base, row, height, span, y0, r, tail, head);
                        }
                      }
                    });
}

std::vector<float> gaussian_kernel_1d(float sigma) {
  // A NaN sigma counts as no blur rather than a list of NaN weights.
  if (!(sigma >= 0.05f)) return {1.0f};
  const float reach = std::ceil(3.0f * sigma);
  const int32_t r =
      reach >= 2147483647.0f ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(reach);
  std::vector<float> w(static_cast<size_t>(2 * int64_t{r} + 1));
  const float denom = (sigma * 2.0f) * sigma;
  float sum = 0.0f;
  for (int64_t i = -r; i <= r; ++i) {
    const float v = std::exp(-static_cast<float>(i * i) / denom);
    w[static_cast<size_t>(i + r)] = v;
    sum += v;
  }
  for (float& v : w) v /= sum;
  return w;
}

std::vector<float> convolve_separable(const SourceRegion& region, const geom::Rect& tile,
                                      std::span<const float> horizontal, std::span<const float> vertical,
                                      bool has_alpha) {
  const uint32_t ch = region.channels;
  const int64_t w = tile.width(), h = tile.height();
  const size_t length = static_cast<size_t>(w * h) * ch;
  if (length == 0 || horizontal.empty() || vertical.empty()) return std::vector<float>(length);
  // Every sample is written below, so a buffer handed back by the driver serves as it is.
  std::vector<float> out = detail::take_result_buffer(length);
  const size_t lh = horizontal.size(), lv = vertical.size();
  const int64_t hh = static_cast<int64_t>(lh / 2), hv = static_cast<int64_t>(lv / 2);
  const bool premul = has_alpha && ch >= 2;
  const bool region_ok = region_consistent(region);
  const size_t orow = static_cast<size_t>(w) * ch;
  // The tile is done in bands of columns narrow enough that the ring of intermediate rows stays in
  // cache (every output sample is computed the same way whatever the band).
  const int64_t band =
      std::clamp<int64_t>(static_cast<int64_t>(16384 / (lv * ch)), 64, std::max<int64_t>(w, 64));
  std::vector<float> line, ring;
  std::vector<const float*> taps(std::max(lh, lv));
  for (int64_t bx = 0; bx < w; bx += band) {
    const int64_t bw = std::min(band, w - bx);
    // Output column c of the band reads working columns c .. c + lh - 1 (working column 0 lies hh
    // left of the band), output row j intermediate rows j .. j + lv - 1.
    const int64_t ww = bw + static_cast<int64_t>(lh) - 1, wh = h + static_cast<int64_t>(lv) - 1;
    const size_t wrow = static_cast<size_t>(ww) * ch, brow = static_cast<size_t>(bw) * ch;
    line.assign(wrow, 0.0f);
    ring.assign(lv * brow, 0.0f);
    const int64_t rx0 = int64_t{tile.x0} + bx - hh;
    for (int64_t j = 0; j < wh; ++j) {
      const int64_t y = int64_t{tile.y0} - hv + j;
      std::fill(line.begin(), line.end(), 0.0f);
      if (region_ok && y >= region.rect.y0 && y < region.rect.y1) {
        const int64_t a = std::max<int64_t>(rx0, region.rect.x0),
                      b = std::min<int64_t>(rx0 + ww, region.rect.x1);
        if (b > a) {
          const float* s = region.samples.data() +
                           ((y - region.rect.y0) * region.rect.width() + (a - region.rect.x0)) * ch;
          float* d = line.data() + (a - rx0) * ch;
          const size_t count = static_cast<size_t>(b - a);
          if (premul)
            detail::premultiply_pixels_from(d, s, count, ch);
          else
            std::memcpy(d, s, count * ch * sizeof(float));
        }
      }
      for (size_t k = 0; k < lh; ++k) taps[k] = line.data() + k * ch;
      detail::lanes_weighted_sum(ring.data() + static_cast<size_t>(j) % lv * brow, taps.data(),
                                 horizontal.data(), lh, brow);
      const int64_t oy = j - static_cast<int64_t>(lv) + 1;
      if (oy < 0) continue;
      for (size_t k = 0; k < lv; ++k) taps[k] = ring.data() + (static_cast<size_t>(oy) + k) % lv * brow;
      float* dst = out.data() + static_cast<size_t>(oy) * orow + static_cast<size_t>(bx) * ch;
      detail::lanes_weighted_sum(dst, taps.data(), vertical.data(), lv, brow);
      if (premul) detail::unpremultiply_pixels(dst, static_cast<size_t>(bw), ch);
    }
  }
  return out;
}

float pixel_luma(raster::ColorMode mode, bool has_alpha, std::span<const float> pixel) {
  using raster::ColorMode;
  auto at = [&](size_t i) { return i < pixel.size() ? pixel[i] : 0.0f; };
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
    case ColorMode::Lab:
      return at(0);
    case ColorMode::Rgb:
      return color::luma(at(0), at(1), at(2));
    default: {
      float buf[5] = {};
      const size_t need = filter_channels(mode, has_alpha);
      for (size_t i = 0; i < need && i < 5; ++i) buf[i] = at(i);
      const color::Rgba c =
          color::pixel_to_rgba({mode, raster::SampleType::F32, has_alpha}, std::span<const float>(buf, need));
      return color::luma(c[0], c[1], c[2]);
    }
  }
}

uint32_t hash_noise_u32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

float hash01(uint32_t key) {
  return static_cast<float>(hash_noise_u32(key) >> 8) * (1.0f / 16777216.0f);
}

std::vector<float> transpose_region(std::span<const float> samples, uint32_t width, uint32_t height,
                                    uint32_t channels) {
  const uint32_t ch = std::max<uint32_t>(channels, 1);
  if (width == 0 || height == 0) return std::vector<float>(samples.size(), 0.0f);
  const size_t total = size_t{width} * height * ch;
  std::vector<float> out(total, 0.0f);
  if (samples.size() < total) return out;
  constexpr uint32_t kBlock = 32;
  // Destination rows are source columns; one band of 32 destination rows per work item, copied in
  // 32 x 32 blocks so both sides stay in cache.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, (width + kBlock - 1) / kBlock),
                    [&](const tbb::blocked_range<uint32_t>& bands) {
                      for (uint32_t band = bands.begin(); band != bands.end(); ++band) {
                        const uint32_t dy0 = band * kBlock, dy1 = std::min(width, dy0 + kBlock);
                        for (uint32_t dx0 = 0; dx0 < height; dx0 += kBlock) {
                          const uint32_t dx1 = std::min(height, dx0 + kBlock);
                          for (uint32_t dy = dy0; dy < dy1; ++dy)
                            for (uint32_t dx = dx0; dx < dx1; ++dx) {
                              const float* s = samples.data() + (size_t{dx} * width + dy) * ch;
                              float* d = out.data() + (size_t{dy} * height + dx) * ch;
                              for (uint32_t c = 0; c < ch; ++c) d[c] = s[c];
                            }
                        }
                      }
                    });
  return out;
}

void accumulate_bilinear(const SourceRegion& region, float x, float y, const geom::Rect& clamp, bool premultiply,
                         std::span<float> acc) {
  const size_t ch = std::min<size_t>(region.channels, acc.size());
  if (clamp.empty() || ch == 0 || !region_consistent(region)) return;
  const float gx = std::clamp(x - 0.5f, static_cast<float>(clamp.x0), static_cast<float>(clamp.x1 - 1));
  const float gy = std::clamp(y - 0.5f, static_cast<float>(clamp.y0), static_cast<float>(clamp.y1 - 1));
  // A NaN position reads nothing.
  if (!(gx == gx) || !(gy == gy)) return;
  const float fx0 = std::floor(gx), fy0 = std::floor(gy);
  const float fx = gx - fx0, fy = gy - fy0;
  const int64_t ix = static_cast<int64_t>(fx0), iy = static_cast<int64_t>(fy0);
  const int64_t ix1 = std::min<int64_t>(ix + 1, int64_t{clamp.x1} - 1);
  const int64_t iy1 = std::min<int64_t>(iy + 1, int64_t{clamp.y1} - 1);
  const std::array<int64_t, 4> xs{ix, ix1, ix, ix1}, ys{iy, iy, iy1, iy1};
  const std::array<float, 4> w{(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  const geom::Rect& r = region.rect;
  for (size_t k = 0; k < 4; ++k) {
    if (!(w[k] > 0.0f)) continue;
    if (xs[k] < r.x0 || xs[k] >= r.x1 || ys[k] < r.y0 || ys[k] >= r.y1) continue;
    const float* p = region.samples.data() +
                     ((ys[k] - r.y0) * r.width() + (xs[k] - r.x0)) * static_cast<int64_t>(region.channels);
    if (!premultiply || ch < 2) {
      for (size_t c = 0; c < ch; ++c) acc[c] += w[k] * p[c];
    } else {
      const float a = p[region.channels - 1];
      for (size_t c = 0; c + 1 < ch; ++c) acc[c] += w[k] * a * p[c];
      acc[ch - 1] += w[k] * a;
    }
  }
}

}  // namespace qv::algo
