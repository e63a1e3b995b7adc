// Running minimum and maximum over windows of consecutive rows, three picks per value whatever the
// window (block prefix and suffix extremes): the rank kernels' Minimum and Maximum and the ink trap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "raster/vector_level.hpp"

namespace qv::algo::detail {

constexpr float kFloatMax = 3.4028235e38f;

// The lane loops below run over long rows.
#define QV_RANK_VECTORIZE QV_VECTORIZE_LOOPS

// The smaller (larger) of two samples, never a NaN over a number; written with masks so that lane
// loops vectorise.
struct MinPick {
  static constexpr float start = kFloatMax;
  float operator()(float a, float b) const { return ((b < a) | (a != a)) ? b : a; }
};
struct MaxPick {
  static constexpr float start = -kFloatMax;
  float operator()(float a, float b) const { return ((b > a) | (a != a)) ? b : a; }
};

#if defined(__x86_64__)
#define QV_RANK_WIDE 1
// The same loops on AVX-512, chosen at run time: the release build targets any x86-64, where they run
// four lanes at a time. The compares and blends are exact, so every level gives the same bits.
template <class Pick>
__attribute__((target("avx512f"))) QV_RANK_VECTORIZE void lanes_pick_avx512(float* __restrict d,
                                                                           const float* __restrict a,
                                                                           const float* __restrict b, size_t n,
                                                                           Pick pick) {
  for (size_t i = 0; i < n; ++i) d[i] = pick(a[i], b[i]);
}
template <class Pick>
__attribute__((target("avx512f"))) QV_RANK_VECTORIZE void lanes_fold_avx512(float* __restrict d,
                                                                           const float* __restrict s, size_t n,
                                                                           Pick pick) {
  for (size_t i = 0; i < n; ++i) d[i] = pick(d[i], s[i]);
}
template <class Pick>
__attribute__((target("avx512f"))) QV_RANK_VECTORIZE void lanes_fold_pair_avx512(float* __restrict d,
                                                                                const float* a, const float* b,
                                                                                size_t n, Pick pick) {
  for (size_t i = 0; i < n; ++i) d[i] = pick(d[i], pick(a[i], b[i]));
}
#endif

// d[i] = pick(a[i], b[i]) for i < n.
template <class Pick>
QV_RANK_VECTORIZE void lanes_pick(float* __restrict d, const float* __restrict a, const float* __restrict b,
                                  size_t n, Pick pick) {
#ifdef QV_RANK_WIDE
  if (raster::best_vector_level() >= raster::VectorLevel::Avx512) return lanes_pick_avx512(d, a, b, n, pick);
#endif
  for (size_t i = 0; i < n; ++i) d[i] = pick(a[i], b[i]);
}

// d[i] = pick(d[i], s[i]) for i < n.
template <class Pick>
QV_RANK_VECTORIZE void lanes_fold(float* __restrict d, const float* __restrict s, size_t n, Pick pick) {
#ifdef QV_RANK_WIDE
  if (raster::best_vector_level() >= raster::VectorLevel::Avx512) return lanes_fold_avx512(d, s, n, pick);
#endif
  for (size_t i = 0; i < n; ++i) d[i] = pick(d[i], s[i]);
}

// d[i] = pick(d[i], pick(a[i], b[i])) for i < n; a and b may overlap each other, not d.
template <class Pick>
QV_RANK_VECTORIZE void lanes_fold_pair(float* __restrict d, const float* a, const float* b, size_t n, Pick pick) {
#ifdef QV_RANK_WIDE
  if (raster::best_vector_level() >= raster::VectorLevel::Avx512) return lanes_fold_pair_avx512(d, a, b, n, pick);
#endif
  for (size_t i = 0; i < n; ++i) d[i] = pick(d[i], pick(a[i], b[i]));
}

// `rows` x `cols` row-major into `cols` x `rows`, in blocks that stay in cache.
inline void transpose(const float* in, size_t rows, size_t cols, std::vector<float>& out) {
  out.resize(rows * cols);
  constexpr size_t kBlock = 32;
  for (size_t r0 = 0; r0 < rows; r0 += kBlock)
    for (size_t c0 = 0; c0 < cols; c0 += kBlock) {
      const size_t r1 = std::min(r0 + kBlock, rows), c1 = std::min(c0 + kBlock, cols);
      for (size_t r = r0; r < r1; ++r)
        for (size_t c = c0; c < c1; ++c) out[c * rows + r] = in[r * cols + c];
    }
}

// Running extreme over windows of `w` consecutive rows of `width` lanes: out row k covers rows k .. k +
// w - 1 of `in`, for k = 0 .. rows - w, folded with the pick's start value (so a window holding only
// NaN gives the largest finite float). Block prefix and suffix extremes (van Herk / Gil-Werman): three
// picks per value whatever the window.
template <class Pick>
void running_extreme_rows(const float* in, size_t rows, size_t width, size_t w, float* out,
                          std::vector<float>& pre, std::vector<float>& suf, Pick pick) {
  if (rows < w || width == 0) return;
  pre.resize(rows * width);
  suf.resize(rows * width);
  for (size_t b = 0; b < rows; b += w) {
    const size_t e = std::min(b + w, rows);
    std::copy_n(in + b * width, width, pre.data() + b * width);
    for (size_t i = b + 1; i < e; ++i)
      lanes_pick(pre.data() + i * width, pre.data() + (i - 1) * width, in + i * width, width, pick);
    std::copy_n(in + (e - 1) * width, width, suf.data() + (e - 1) * width);
    for (size_t i = e - 1; i-- > b;)
      lanes_pick(suf.data() + i * width, in + i * width, suf.data() + (i + 1) * width, width, pick);
  }
  std::vector<float> start(width, Pick::start);
  for (size_t k = 0; k + w <= rows; ++k) {
    float* d = out + k * width;
    lanes_pick(d, start.data(), suf.data() + k * width, width, pick);
    lanes_fold(d, pre.data() + (k + w - 1) * width, width, pick);
  }
}

// As running_extreme_rows, one block of `w` rows at a time: the suffix extremes of block b and the
// prefix extremes of block b + 1 give the windows starting in block b, so the scratch holds two blocks
// (which stay in cache for short windows) instead of two copies of the input.
template <class Pick>
void running_extreme_rows_streamed(const float* in, size_t rows, size_t width, size_t w, float* out,
                                   std::vector<float>& suf, std::vector<float>& pre, Pick pick) {
  if (rows < w || width == 0 || w == 0) return;
  suf.resize(w * width);
  pre.resize(w * width);
  const size_t windows = rows - w + 1;
  for (size_t b = 0; b * w < windows; ++b) {
    const size_t start = b * w, end = std::min(start + w, rows);
    std::copy_n(in + (end - 1) * width, width, suf.data() + (end - 1 - start) * width);
    for (size_t i = end - 1; i-- > start;)
      lanes_pick(suf.data() + (i - start) * width, in + i * width, suf.data() + (i + 1 - start) * width, width, pick);
    const size_t next = end, next_end = std::min(next + w, rows);
    if (next < next_end) {
      std::copy_n(in + next * width, width, pre.data());
      for (size_t i = next + 1; i < next_end; ++i)
        lanes_pick(pre.data() + (i - next) * width, pre.data() + (i - 1 - next) * width, in + i * width, width, pick);
    }
    for (size_t k = start; k < std::min(start + w, windows); ++k) {
      float* d = out + k * width;
      if (k == start) {
        std::copy_n(suf.data(), width, d);  // the window is block b itself
        continue;
      }
      lanes_pick(d, suf.data() + (k - start) * width, pre.data() + (k + w - 1 - next) * width, width, pick);
    }
  }
}

}  // namespace qv::algo::detail
