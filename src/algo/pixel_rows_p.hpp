// The row loop of the Raw Develop and tone passes over RGBA float pixels, the plane helpers of the
// plane filters, and the hue helpers they share.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "base/memory.hpp"
#include "base/uninit_buffer.hpp"

namespace qv::algo {

// A plane of n values; large ones are faulted in on the pool first, which is most of their cost.
inline std::vector<float> new_plane(size_t n) {
  std::vector<float> v;
  base::prefault_plane(v, n);
  v.resize(n);
  return v;
}

// A plane of n zeros written on the pool: a std::vector's zeros are written on the calling thread,
// which for a canvas-sized plane costs more than the pass that fills it.
inline base::UninitVector<float> zeroed_plane(size_t n) {
  base::UninitVector<float> v(n);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, size_t{1} << 18), [&](const tbb::blocked_range<size_t>& r) {
    std::fill(v.data() + r.begin(), v.data() + r.end(), 0.0f);
  });
  return v;
}

// body(i) for every i below n, in blocks on the pool; for element-wise steps, whose values do not
// depend on the order.
template <class Body>
void for_each_index(uint64_t n, Body body) {
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, n, 16384), [&](const tbb::blocked_range<uint64_t>& r) {
    for (uint64_t i = r.begin(); i != r.end(); ++i) body(i);
  });
}

// body(y, row, n): rows of max(width, 1) pixels (the last may be shorter), one row per task.
template <class Body>
void for_pixel_rows(std::span<float> px, uint64_t width, Body body) {
  const uint64_t w = std::max<uint64_t>(width, 1), count = px.size() / 4, rows = (count + w - 1) / w;
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, rows), [&](const tbb::blocked_range<uint64_t>& r) {
    for (uint64_t y = r.begin(); y != r.end(); ++y) {
      const uint64_t first = y * w, n = std::min(w, count - first);
      body(y, px.subspan(first * 4, n * 4), n);
    }
  });
}

// std::fmod(a, period) for a period above zero, bit for bit, without the library call where a lies
// between -period and 3 * period (every hue these passes wrap): there the remainder is a less none, one
// or two periods, which float subtraction gives exactly, since the remainder is representable. The
// call was a fifth of the colour pass's time.
inline float wrap_period(float a, float period) {
  if (a > -period && a < 3 * period) {
    if (a >= 2 * period) return a - 2 * period;
    if (a >= period) return a - period;
    return a;
  }
  return std::fmod(a, period);
}

// The hue of (r, g, b) in sextants, 0..6, for a largest value mx and a spread d above zero.
inline float hue_sextants(float r, float g, float b, float mx, float d) {
  if (mx == r) {
    const float h = wrap_period((g - b) / d, 6.0f);
    return h < 0 ? h + 6 : h;
  }
  if (mx == g) return (b - r) / d + 2;
  return (r - g) / d + 4;
}

// The colour of chroma c and second component x in hue sector `sector` (0..5; any other as 5).
inline std::array<float, 3> sector_colour(int sector, float c, float x) {
  switch (sector) {
    case 0: return {c, x, 0};
    case 1: return {x, c, 0};
    case 2: return {0, c, x};
    case 3: return {0, x, c};
    case 4: return {x, 0, c};
    default: return {c, 0, x};
  }
}

}  // namespace qv::algo
