// The vector loops of lane_math_p.hpp: one generic body, compiled for the baseline ISA, for AVX2 and
// for AVX-512.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "algo/lane_math_p.hpp"
#include "raster/box_blur.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The vector helpers below are always inlined into their callers, so the vector ABI of a
// non-inlined call never arises: the warning that 32-byte vectors passed without AVX enabled change
// the ABI (gcc and clang both give it) does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace qv::algo::detail {

namespace {

std::atomic<int> g_level_limit{static_cast<int>(raster::VectorLevel::Avx512)};

template <int N>
struct Vec {
  typedef float type __attribute__((vector_size(N * sizeof(float))));
};

template <int N>
struct VecD {
  typedef double type __attribute__((vector_size(N * sizeof(double))));
};

template <class V, class T>
[[gnu::always_inline]] inline V load(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof(V));
  return v;
}

template <class V, class T>
[[gnu::always_inline]] inline void store(T* p, V v) {
  std::memcpy(p, &v, sizeof(V));
}

// N doubles a vector. The spans go outermost, each streaming its two runs of the table along the row
// into the sums, which stay in the first-level cache: two sequential streams at a time prefetch well,
// where a pixel's sums over all spans at once would jump between two streams per span.
template <int N>
[[gnu::always_inline]] inline void span_differences_body(double* dst, const double* const* hi,
                                                         const double* const* lo, size_t spans, size_t n,
                                                         double divisor) {
  using V = typename VecD<N>::type;
  std::fill_n(dst, n, 0.0);
  for (size_t k = 0; k < spans; ++k) {
    const double* h = hi[k];
    const double* l = lo[k];
    size_t i = 0;
    for (; i + 2 * N <= n; i += 2 * N) {
      store(dst + i, load<V>(dst + i) + (load<V>(h + i) - load<V>(l + i)));
      store(dst + i + N, load<V>(dst + i + N) + (load<V>(h + i + N) - load<V>(l + i + N)));
    }
    for (; i < n; ++i) dst[i] += h[i] - l[i];
  }
  size_t i = 0;
  for (; i + N <= n; i += N) store(dst + i, load<V>(dst + i) / divisor);
  for (; i < n; ++i) dst[i] /= divisor;
}

template <int N>
[[gnu::always_inline]] inline void weighted_sum_body(float* dst, const float* const* rows, const float* w,
                                                     size_t taps, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  // Four independent accumulators hide the add latency of the chain over the taps.
  for (; i + 4 * N <= n; i += 4 * N) {
    V a = {}, b = {}, c = {}, d = {};
    for (size_t k = 0; k < taps; ++k) {
      const float* r = rows[k] + i;
      const float wk = w[k];
      a += wk * load<V>(r);
      b += wk * load<V>(r + N);
      c += wk * load<V>(r + 2 * N);
      d += wk * load<V>(r + 3 * N);
    }
    store(dst + i, a);
    store(dst + i + N, b);
    store(dst + i + 2 * N, c);
    store(dst + i + 3 * N, d);
  }
  for (; i + N <= n; i += N) {
    V a = {};
    for (size_t k = 0; k < taps; ++k) a += w[k] * load<V>(rows[k] + i);
    store(dst + i, a);
  }
  for (; i < n; ++i) {
    float a = 0.0f;
    for (size_t k = 0; k < taps; ++k) a += w[k] * rows[k][i];
    dst[i] = a;
  }
}

template <int N>
[[gnu::always_inline]] inline void add_body(float* d, const float* s, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  for (; i + N <= n; i += N) store(d + i, load<V>(d + i) + load<V>(s + i));
  for (; i < n; ++i) d[i] += s[i];
}

template <int N>
[[gnu::always_inline]] inline void scale_body(float* out, const float* sum, float f, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  for (; i + N <= n; i += N) store(out + i, load<V>(sum + i) * f);
  for (; i < n; ++i) out[i] = sum[i] * f;
}

template <int N>
[[gnu::always_inline]] inline void box_window_body(float* out, float* start, const float* add,
                                                   const float* end, float f, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  for (; i + N <= n; i += N) {
    const V s = load<V>(start + i) + load<V>(add + i);
    store(start + i, s);
    store(out + i, (load<V>(end + i) + s) * f);
  }
  for (; i < n; ++i) {
    start[i] += add[i];
    out[i] = (end[i] + start[i]) * f;
  }
}

template <int N>
[[gnu::always_inline]] inline void unsharp_body(float* b, const float* o, float gain, float limit, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  for (; i + N <= n; i += N) {
    const V ov = load<V>(o + i);
    const V d = ov - load<V>(b + i);
    const V ad = d >= 0.0f ? d : -d;
    const auto keep = limit <= ad + 0.000001f;
    const V sharp = ov + gain * d;
    store(b + i, keep ? sharp : ov);
  }
  for (; i < n; ++i) {
    const float d = o[i] - b[i];
    b[i] = limit <= std::fabs(d) + 0.000001f ? o[i] + gain * d : o[i];
  }
}

template <int N>
[[gnu::always_inline]] inline void high_pass_body(float* b, const float* o, size_t n) {
  using V = typename Vec<N>::type;
  size_t i = 0;
  for (; i + N <= n; i += N) store(b + i, load<V>(o + i) - load<V>(b + i) + 0.5f);
  for (; i < n; ++i) b[i] = o[i] - b[i] + 0.5f;
}

// Premultiplies `pixels` pixels of src into dst (the same buffer or apart).
template <int N>
[[gnu::always_inline]] inline void premultiply_body(float* dst, const float* src, size_t pixels,
                                                    uint32_t ch) {
  using V4 = typename Vec<4>::type;
  if (ch == 4) {
    size_t i = 0;
    // Two pixels per step; the alpha lane is multiplied too and put back unchanged.
    for (; i + 2 <= pixels; i += 2, src += 8, dst += 8) {
      const float a0 = src[3], a1 = src[7];
      V4 v0 = load<V4>(src) * a0, v1 = load<V4>(src + 4) * a1;
      v0[3] = a0;
      v1[3] = a1;
      store(dst, v0);
      store(dst + 4, v1);
    }
    for (; i < pixels; ++i, src += 4, dst += 4) {
      const float a = src[3];
      dst[0] = src[0] * a;
      dst[1] = src[1] * a;
      dst[2] = src[2] * a;
      dst[3] = a;
    }
    return;
  }
  for (size_t i = 0; i < pixels; ++i, src += ch, dst += ch) {
    const float a = src[ch - 1];
    for (uint32_t c = 0; c + 1 < ch; ++c) dst[c] = src[c] * a;
    dst[ch - 1] = a;
  }
}

template <int N>
[[gnu::always_inline]] inline void unpremultiply_body(float* p, size_t pixels, uint32_t ch) {
  using V4 = typename Vec<4>::type;
  if (ch == 4) {
    // One vector division per pixel; the alpha lane divides by itself and is put back unchanged.
    for (size_t i = 0; i < pixels; ++i, p += 4) {
      const float a = p[3];
      if (a > 1e-7f) {
        V4 v = load<V4>(p) / a;
        v[3] = a;
        store(p, v);
      } else {
        p[0] = p[1] = p[2] = 0.0f;
      }
    }
    return;
  }
  for (size_t i = 0; i < pixels; ++i, p += ch) {
    const float a = p[ch - 1];
    if (a > 1e-7f)
      for (uint32_t c = 0; c + 1 < ch; ++c) p[c] /= a;
    else
      for (uint32_t c = 0; c + 1 < ch; ++c) p[c] = 0.0f;
  }
}

#if defined(__x86_64__)
// The element-wise loops at one vector width, each a call of its generic body.
#define QV_LANE_LOOPS(level, isa, N)                                                                         \
  [[gnu::target(isa)]] void weighted_sum_##level(float* dst, const float* const* rows, const float* w,       \
                                                 size_t taps, size_t n) {                                    \
    weighted_sum_body<N>(dst, rows, w, taps, n);                                                             \
  }                                                                                                          \
  [[gnu::target(isa)]] void add_##level(float* d, const float* s, size_t n) {                                \
    add_body<N>(d, s, n);                                                                                    \
  }                                                                                                          \
  [[gnu::target(isa)]] void scale_##level(float* out, const float* sum, float f, size_t n) {                 \
    scale_body<N>(out, sum, f, n);                                                                           \
  }                                                                                                          \
  [[gnu::target(isa)]] void box_window_##level(float* out, float* start, const float* add, const float* end, \
                                               float f, size_t n) {                                          \
    box_window_body<N>(out, start, add, end, f, n);                                                          \
  }                                                                                                          \
  [[gnu::target(isa)]] void unsharp_##level(float* b, const float* o, float gain, float limit, size_t n) {   \
    unsharp_body<N>(b, o, gain, limit, n);                                                                   \
  }                                                                                                          \
  [[gnu::target(isa)]] void high_pass_##level(float* b, const float* o, size_t n) {                          \
    high_pass_body<N>(b, o, n);                                                                              \
  }                                                                                                          \
  [[gnu::target(isa)]] void span_differences_##level(double* dst, const double* const* hi,                   \
                                                     const double* const* lo, size_t spans, size_t n,        \
                                                     double divisor) {                                       \
    span_differences_body<N / 2>(dst, hi, lo, spans, n, divisor);                                            \
  }
QV_LANE_LOOPS(avx2, "avx2", 8)
QV_LANE_LOOPS(avx512, "avx512f", 16)
#undef QV_LANE_LOOPS

[[gnu::target("avx2")]] void premultiply_avx2(float* dst, const float* src, size_t pixels, uint32_t ch) {
  premultiply_body<8>(dst, src, pixels, ch);
}
[[gnu::target("avx2")]] void unpremultiply_avx2(float* p, size_t pixels, uint32_t ch) {
  if (ch == 4) {
    // Two pixels per division: each lane is divided by its own pixel's alpha, lanes of pixels whose
    // alpha is not above 1e-7 become +0, and the alpha lanes keep their value, as in the body.
    const __m256 eps = _mm256_set1_ps(1e-7f);
    for (; pixels >= 2; pixels -= 2, p += 8) {
      const __m256 v = _mm256_loadu_ps(p);
      const __m256 a = _mm256_permute_ps(v, 0xFF);
      const __m256 q = _mm256_and_ps(_mm256_div_ps(v, a), _mm256_cmp_ps(a, eps, _CMP_GT_OQ));
      _mm256_storeu_ps(p, _mm256_blend_ps(q, v, 0x88));
    }
  }
  unpremultiply_body<8>(p, pixels, ch);
}

// Block-anchored box means along eight rows of pixels of C (1 to 4) channels, rows b and b + 4 sharing
// one vector, a pixel in each half: per lane the same f32 operations in the same order as
// raster::box_mean_lines_anchored. With fewer than four channels the lanes past C carry the next
// pixel's samples along: a load reads four floats (the last pixels of a row, where that would pass its
// end, through a copy), and a store writes four, spilling into the next pixel, which is written after
// it (pixels go out in increasing order), or into the right edge, zeroed last.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128 load_px(const float* p, bool near_end, int c) {
  if (!near_end) return _mm_loadu_ps(p);
  float v[4] = {};
  std::memcpy(v, p, static_cast<size_t>(c) * sizeof(float));
  return _mm_loadu_ps(v);
}
template <int C>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 load_pair(const float* lo, const float* hi, bool near_end) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(load_px(lo, C < 4 && near_end, C)),
                              load_px(hi, C < 4 && near_end, C), 1);
}
template <int C>
[[gnu::target("avx2"), gnu::always_inline]] inline void store_pair(float* lo, float* hi, __m256 v) {
  _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
  _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
}
template <int C>
[[gnu::target("avx2")]] void anchored_rows_x8_avx2(const float* const* src_rows, float* const* dst_rows, int64_t n,
                                                   int64_t r, int64_t origin, std::vector<float>& ends) {
  // Local copies of the row pointers, so stores through them cannot be taken to change them, and the
  // four sums stay in registers.
  const float* src[8];
  float* dst[8];
  std::copy(src_rows, src_rows + 8, src);
  std::copy(dst_rows, dst_rows + 8, dst);
  const int64_t width = 2 * r + 1;
  const __m256 f = _mm256_set1_ps(1.0f / static_cast<float>(width));
  const int64_t lo_out = std::min(r, n), hi_out = std::max(lo_out, n - r);
  for (int b = 0; b < 8; ++b) std::fill(dst[b], dst[b] + lo_out * C, 0.0f);
  ends.resize(static_cast<size_t>(width) * 32);
  float* e = ends.data();
  for (int64_t bs = -raster::anchored_block_offset(origin, width); bs < n - 2 * r; bs += width) {
    const int64_t lo = std::max<int64_t>(bs, 0), hi = std::min(bs + width, n);
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int64_t j = hi - 1; j >= lo; --j) {
      float* to = e + (j - bs) * 32;
      const int64_t o = j * C;
      const bool near = o + 4 > n * C;
      a0 = _mm256_add_ps(a0, load_pair<C>(src[0] + o, src[4] + o, near));
      a1 = _mm256_add_ps(a1, load_pair<C>(src[1] + o, src[5] + o, near));
      a2 = _mm256_add_ps(a2, load_pair<C>(src[2] + o, src[6] + o, near));
      a3 = _mm256_add_ps(a3, load_pair<C>(src[3] + o, src[7] + o, near));
      _mm256_storeu_ps(to, a0);
      _mm256_storeu_ps(to + 8, a1);
      _mm256_storeu_ps(to + 16, a2);
      _mm256_storeu_ps(to + 24, a3);
    }
    if (lo == bs && hi == bs + width) {
      const int64_t x = (bs + r) * C;
      for (int b = 0; b < 4; ++b) store_pair<C>(dst[b] + x, dst[b + 4] + x, _mm256_mul_ps(_mm256_loadu_ps(e + b * 8), f));
    }
    a0 = a1 = a2 = a3 = _mm256_setzero_ps();
    const int64_t t_end = std::min(width - 1, n - (bs + width));
    const int64_t t_out = std::min(t_end, std::max<int64_t>(0, lo - bs - 1));
    // Start parts only, for windows that leave the line.
    for (int64_t t = 0; t < t_out; ++t) {
      const int64_t o = (bs + width + t) * C;
      const bool near = o + 4 > n * C;
      a0 = _mm256_add_ps(a0, load_pair<C>(src[0] + o, src[4] + o, near));
      a1 = _mm256_add_ps(a1, load_pair<C>(src[1] + o, src[5] + o, near));
      a2 = _mm256_add_ps(a2, load_pair<C>(src[2] + o, src[6] + o, near));
      a3 = _mm256_add_ps(a3, load_pair<C>(src[3] + o, src[7] + o, near));
    }
    for (int64_t t = t_out; t < t_end; ++t) {
      const int64_t o = (bs + width + t) * C, x = (bs + 1 + t + r) * C;
      const bool near = o + 4 > n * C;
      const float* from_end = e + (t + 1) * 32;
      a0 = _mm256_add_ps(a0, load_pair<C>(src[0] + o, src[4] + o, near));
      a1 = _mm256_add_ps(a1, load_pair<C>(src[1] + o, src[5] + o, near));
      a2 = _mm256_add_ps(a2, load_pair<C>(src[2] + o, src[6] + o, near));
      a3 = _mm256_add_ps(a3, load_pair<C>(src[3] + o, src[7] + o, near));
      store_pair<C>(dst[0] + x, dst[4] + x, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(from_end), a0), f));
      store_pair<C>(dst[1] + x, dst[5] + x, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(from_end + 8), a1), f));
      store_pair<C>(dst[2] + x, dst[6] + x, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(from_end + 16), a2), f));
      store_pair<C>(dst[3] + x, dst[7] + x, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(from_end + 24), a3), f));
    }
  }
  for (int b = 0; b < 8; ++b) std::fill(dst[b] + hi_out * C, dst[b] + n * C, 0.0f);
}

// Four pixels per division, as the AVX2 loop does two. gcc 12's AVX-512 permute passes an undefined
// vector as the unused merge source, which its uninitialised-value analysis reports once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Four pixels per vector, each lane times its own pixel's alpha and the alpha lanes kept, as in the
// body; the rest of the row goes through the AVX2 form.
[[gnu::target("avx512f")]] void premultiply_avx512(float* dst, const float* src, size_t pixels, uint32_t ch) {
  if (ch == 4) {
    for (; pixels >= 4; pixels -= 4, src += 16, dst += 16) {
      const __m512 v = _mm512_loadu_ps(src);
      _mm512_storeu_ps(dst, _mm512_mask_blend_ps(0x8888, _mm512_mul_ps(v, _mm512_permute_ps(v, 0xFF)), v));
    }
  }
  premultiply_avx2(dst, src, pixels, ch);
}
[[gnu::target("avx512f")]] void unpremultiply_avx512(float* p, size_t pixels, uint32_t ch) {
  if (ch == 4) {
    const __m512 eps = _mm512_set1_ps(1e-7f);
    for (; pixels >= 4; pixels -= 4, p += 16) {
      const __m512 v = _mm512_loadu_ps(p);
      const __m512 a = _mm512_permute_ps(v, 0xFF);
      const __m512 q = _mm512_maskz_div_ps(_mm512_cmp_ps_mask(a, eps, _CMP_GT_OQ), v, a);
      _mm512_storeu_ps(p, _mm512_mask_blend_ps(0x8888, q, v));
    }
  }
  unpremultiply_avx2(p, pixels, ch);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

raster::VectorLevel lane_level() {
  return std::min(raster::best_vector_level(),
                  static_cast<raster::VectorLevel>(g_level_limit.load(std::memory_order_relaxed)));
}
#define QV_LANES_DISPATCH(call_avx512, call_avx2, call_base) \
  switch (lane_level()) {                                    \
    case raster::VectorLevel::Avx512:                        \
      return call_avx512;                                    \
    case raster::VectorLevel::Avx2:                          \
      return call_avx2;                                      \
    case raster::VectorLevel::Scalar:                        \
      break;                                                 \
  }                                                          \
  return call_base
#else
#define QV_LANES_DISPATCH(call_avx512, call_avx2, call_base) return call_base
#endif

}  // namespace

void lanes_weighted_sum(float* dst, const float* const* rows, const float* w, size_t taps, size_t n) {
  QV_LANES_DISPATCH(weighted_sum_avx512(dst, rows, w, taps, n), weighted_sum_avx2(dst, rows, w, taps, n),
                    weighted_sum_body<4>(dst, rows, w, taps, n));
}

void lanes_add(float* d, const float* s, size_t n) {
  QV_LANES_DISPATCH(add_avx512(d, s, n), add_avx2(d, s, n), add_body<4>(d, s, n));
}

void lanes_scale(float* out, const float* sum, float f, size_t n) {
  QV_LANES_DISPATCH(scale_avx512(out, sum, f, n), scale_avx2(out, sum, f, n), scale_body<4>(out, sum, f, n));
}

void lanes_box_window(float* out, float* start, const float* add, const float* end, float f, size_t n) {
  QV_LANES_DISPATCH(box_window_avx512(out, start, add, end, f, n), box_window_avx2(out, start, add, end, f, n),
                    box_window_body<4>(out, start, add, end, f, n));
}

void lanes_unsharp(float* b, const float* o, float gain, float limit, size_t n) {
  QV_LANES_DISPATCH(unsharp_avx512(b, o, gain, limit, n), unsharp_avx2(b, o, gain, limit, n),
                    unsharp_body<4>(b, o, gain, limit, n));
}

void lanes_high_pass(float* b, const float* o, size_t n) {
  QV_LANES_DISPATCH(high_pass_avx512(b, o, n), high_pass_avx2(b, o, n), high_pass_body<4>(b, o, n));
}

void lanes_span_differences(double* dst, const double* const* hi, const double* const* lo, size_t spans,
                            size_t n, double divisor) {
  QV_LANES_DISPATCH(span_differences_avx512(dst, hi, lo, spans, n, divisor),
                    span_differences_avx2(dst, hi, lo, spans, n, divisor),
                    span_differences_body<2>(dst, hi, lo, spans, n, divisor));
}

void premultiply_pixels(float* p, size_t pixels, uint32_t channels) {
  if (channels < 2) return;
  QV_LANES_DISPATCH(premultiply_avx512(p, p, pixels, channels), premultiply_avx2(p, p, pixels, channels),
                    premultiply_body<4>(p, p, pixels, channels));
}

void premultiply_pixels_from(float* dst, const float* src, size_t pixels, uint32_t channels) {
  if (channels < 2) {
    if (pixels != 0 && channels != 0) std::memcpy(dst, src, pixels * channels * sizeof(float));
    return;
  }
  QV_LANES_DISPATCH(premultiply_avx512(dst, src, pixels, channels),
                    premultiply_avx2(dst, src, pixels, channels),
                    premultiply_body<4>(dst, src, pixels, channels));
}

void unpremultiply_pixels(float* p, size_t pixels, uint32_t channels) {
  if (channels < 2) return;
  QV_LANES_DISPATCH(unpremultiply_avx512(p, pixels, channels), unpremultiply_avx2(p, pixels, channels),
                    unpremultiply_body<4>(p, pixels, channels));
}

bool anchored_box_rows_x8(const float* const* src, float* const* dst, int64_t n, uint32_t channels, int64_t r,
                          int64_t origin, std::vector<float>& ends) {
#if defined(__x86_64__)
  // Four-float stores of the last pixel out (n - r - 1) stay within the row.
  if (lane_level() >= raster::VectorLevel::Avx2 && channels >= 1 && channels <= 4 && (r + 1) * channels >= 4) {
    using Rows = void (*)(const float* const*, float* const*, int64_t, int64_t, int64_t, std::vector<float>&);
    static constexpr Rows kRows[] = {anchored_rows_x8_avx2<1>, anchored_rows_x8_avx2<2>, anchored_rows_x8_avx2<3>,
                                     anchored_rows_x8_avx2<4>};
    kRows[channels - 1](src, dst, n, r, origin, ends);
    return true;
  }
#endif
  return false;
}

raster::VectorLevel limit_lane_level(raster::VectorLevel level) {
  return static_cast<raster::VectorLevel>(g_level_limit.exchange(static_cast<int>(level)));
}

}  // namespace qv::algo::detail
