// The running and the block-anchored box means, and the box widths of the three-box Gaussian.
#include "raster/box_blur.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::raster {

namespace {

inline int64_t clamp_to(int64_t i, int64_t n) {
  return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// The mean of a sum: times the reciprocal, or divided by the width.
template <class Acc, bool Divide>
struct Mean {
  Acc k;
  explicit Mean(int64_t r)
      : k(Divide ? static_cast<Acc>(2 * r + 1) : static_cast<Acc>(1) / static_cast<Acc>(2 * r + 1)) {}
  float operator()(Acc s) const { return static_cast<float>(Divide ? s / k : s * k); }
};

// The change of a running sum when `in` enters and `out` leaves: the difference in the sum's own type,
// or taken in f32 and then widened (Narrow).
template <class Acc, bool Narrow>
inline Acc step_of(float in, float out) {
  if constexpr (Narrow) return static_cast<Acc>(in - out);
  return static_cast<Acc>(in) - static_cast<Acc>(out);
}

// Calls step(x, add, sub) for x = 0 .. n - 1 with the pixel indices a running box sum of radius r
// adds (x + r + 1) and drops (x - r), edges repeated. Only the ends clamp; the long middle runs
// without a compare per pixel.
template <class Step>
inline void box_walk(int64_t n, int64_t r, Step&& step) {
  const int64_t lo = std::min(r, n), hi = std::max(lo, n - r - 1);
  int64_t x = 0;
  for (; x < lo; ++x) step(x, clamp_to(x + r + 1, n), clamp_to(x - r, n));
  for (; x < hi; ++x) step(x, x + r + 1, x - r);
  for (; x < n; ++x) step(x, clamp_to(x + r + 1, n), clamp_to(x - r, n));
}

// B lines at once, C channels known at compile time: the sums stay in registers, and several lines side
// by side keep several independent chains of additions going at once.
template <class Acc, bool Divide, bool Narrow, int C, int B>
void lines_fixed(const float* const* src, float* const* dst, int64_t n, int64_t r) {
  const Mean<Acc, Divide> mean(r);
  Acc sum[B][C] = {};
  for (int64_t j = -r; j <= r; ++j) {
    const int64_t o = clamp_to(j, n) * C;
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b)
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) sum[b][c] += static_cast<Acc>(src[b][o + c]);
  }
  box_walk(n, r, [&](int64_t x, int64_t a, int64_t s) {
    const int64_t oa = a * C, os = s * C, od = x * C;
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b)
#pragma GCC unroll 8
      for (int c = 0; c < C; ++c) {
        dst[b][od + c] = mean(sum[b][c]);
        sum[b][c] += step_of<Acc, Narrow>(src[b][oa + c], src[b][os + c]);
      }
  });
}

// Four f32 channels (RGBA, CMYK) scaled: one vector per line, the same operations per lane.
template <int B>
void lines_rgba_f32(const float* const* src, float* const* dst, int64_t n, int64_t r) {
  typedef float V4 __attribute__((vector_size(16)));
  auto load = [](const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const float f = 1.0f / static_cast<float>(2 * r + 1);
  V4 sum[B] = {};
  for (int64_t j = -r; j <= r; ++j) {
    const int64_t o = clamp_to(j, n) * 4;
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) sum[b] += load(src[b] + o);
  }
  box_walk(n, r, [&](int64_t x, int64_t a, int64_t s) {
    const int64_t oa = a * 4, os = s * 4, od = x * 4;
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) {
      const V4 out = sum[b] * f;
      std::memcpy(dst[b] + od, &out, sizeof out);
      sum[b] += load(src[b] + oa) - load(src[b] + os);
    }
  });
}

// gcc's cheapest cost model at -O2 leaves the loops across many samples scalar.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_BOX_VECTORIZE __attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define QV_BOX_VECTORIZE
#endif

// Any channel count, one line at a time; the loops over the channels are what a wide line (a raster of
// rows) spends its time in.
template <class Acc, bool Divide, bool Narrow>
QV_BOX_VECTORIZE void line_wide(const float* src, float* dst, int64_t n, int64_t r, uint32_t ch,
                                std::vector<Acc>& sum) {
  const Mean<Acc, Divide> mean(r);
  sum.assign(ch, Acc{0});
  Acc* acc = sum.data();
  for (int64_t j = -r; j <= r; ++j) {
    const float* p = src + clamp_to(j, n) * ch;
    for (uint32_t c = 0; c < ch; ++c) acc[c] += static_cast<Acc>(p[c]);
  }
  for (int64_t x = 0; x < n; ++x) {
    const float* a = src + clamp_to(x + r + 1, n) * ch;
    const float* b = src + clamp_to(x - r, n) * ch;
    float* d = dst + x * ch;
    for (uint32_t c = 0; c < ch; ++c) {
      d[c] = mean(acc[c]);
      acc[c] += step_of<Acc, Narrow>(a[c], b[c]);
    }
  }
}

#if defined(__x86_64__)
// Two or four channels with f64 sums: one vector of sums per line, each lane the operations of
// lines_fixed on its channel (the widening, the step in f64 or in f32 then widened, the mean taken in
// f64 and rounded to f32), so the bits are lines_fixed's; the scalar form spills its sums and converts
// one sample at a time.
template <bool Divide, bool Narrow, int B>
struct WideSums4 {
  __m256d sum[B];
  __m256d k;
  [[gnu::target("avx2")]] static __m256d widen(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  [[gnu::target("avx2")]] void step(const float* const* src, float* const* dst, int64_t od, int64_t oa, int64_t os) {
    for (int b = 0; b < B; ++b) {
      const __m256d mean = Divide ? _mm256_div_pd(sum[b], k) : _mm256_mul_pd(sum[b], k);
      _mm_storeu_ps(dst[b] + od, _mm256_cvtpd_ps(mean));
      if constexpr (Narrow)
        sum[b] = _mm256_add_pd(sum[b], _mm256_cvtps_pd(_mm_sub_ps(_mm_loadu_ps(src[b] + oa), _mm_loadu_ps(src[b] + os))));
      else
        sum[b] = _mm256_add_pd(sum[b], _mm256_sub_pd(widen(src[b] + oa), widen(src[b] + os)));
    }
  }
};

template <bool Divide, bool Narrow, int B>
struct WideSums2 {
  __m128d sum[B];
  __m128d k;
  [[gnu::target("avx2")]] static __m128 load2(const float* p) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
  }
  [[gnu::target("avx2")]] static __m128d widen(const float* p) { return _mm_cvtps_pd(load2(p)); }
  [[gnu::target("avx2")]] void step(const float* const* src, float* const* dst, int64_t od, int64_t oa, int64_t os) {
    for (int b = 0; b < B; ++b) {
      const __m128d mean = Divide ? _mm_div_pd(sum[b], k) : _mm_mul_pd(sum[b], k);
      _mm_store_sd(reinterpret_cast<double*>(dst[b] + od), _mm_castps_pd(_mm_cvtpd_ps(mean)));
      if constexpr (Narrow)
        sum[b] = _mm_add_pd(sum[b], _mm_cvtps_pd(_mm_sub_ps(load2(src[b] + oa), load2(src[b] + os))));
      else
        sum[b] = _mm_add_pd(sum[b], _mm_sub_pd(widen(src[b] + oa), widen(src[b] + os)));
    }
  }
};

template <class Sums, int C, int B>
[[gnu::target("avx2")]] void lines_wide_avx2(const float* const* src, float* const* dst, int64_t n, int64_t r,
                                             double k) {
  Sums sums;
  if constexpr (C == 4) {
    sums.k = _mm256_set1_pd(k);
    for (int b = 0; b < B; ++b) sums.sum[b] = _mm256_setzero_pd();
  } else {
    sums.k = _mm_set1_pd(k);
    for (int b = 0; b < B; ++b) sums.sum[b] = _mm_setzero_pd();
  }
  for (int64_t j = -r; j <= r; ++j) {
    const int64_t o = clamp_to(j, n) * C;
    for (int b = 0; b < B; ++b) {
      if constexpr (C == 4)
        sums.sum[b] = _mm256_add_pd(sums.sum[b], Sums::widen(src[b] + o));
      else
        sums.sum[b] = _mm_add_pd(sums.sum[b], Sums::widen(src[b] + o));
    }
  }
  // box_walk's three runs, written out: its lambda would not take this function's instruction set.
  const int64_t lo = std::min(r, n), hi = std::max(lo, n - r - 1);
  int64_t x = 0;
  for (; x < lo; ++x) sums.step(src, dst, x * C, clamp_to(x + r + 1, n) * C, clamp_to(x - r, n) * C);
  for (; x < hi; ++x) sums.step(src, dst, x * C, (x + r + 1) * C, (x - r) * C);
  for (; x < n; ++x) sums.step(src, dst, x * C, clamp_to(x + r + 1, n) * C, clamp_to(x - r, n) * C);
}

// The vector form of lines_fixed for 2 or 4 channels of f64 sums where the processor has AVX2.
template <class Acc, bool Divide, bool Narrow, int C, int B>
bool lines_wide(const float* const* src, float* const* dst, int64_t n, int64_t r) {
  if constexpr (std::is_same_v<Acc, double> && (C == 2 || C == 4)) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!avx2) return false;
    using Sums = std::conditional_t<C == 4, WideSums4<Divide, Narrow, B>, WideSums2<Divide, Narrow, B>>;
    lines_wide_avx2<Sums, C, B>(src, dst, n, r, Mean<double, Divide>(r).k);
    return true;
  }
  return false;
}
#else
template <class Acc, bool Divide, bool Narrow, int C, int B>
bool lines_wide(const float* const*, float* const*, int64_t, int64_t) {
  return false;
}
#endif

template <class Acc, bool Divide, bool Narrow, int B>
void lines_any(const float* const* src, float* const* dst, int64_t n, int64_t r, uint32_t channels,
               std::vector<Acc>& wide) {
  switch (channels) {
    case 1:
      return lines_fixed<Acc, Divide, Narrow, 1, B>(src, dst, n, r);
    case 2:
      if (lines_wide<Acc, Divide, Narrow, 2, B>(src, dst, n, r)) return;
      return lines_fixed<Acc, Divide, Narrow, 2, B>(src, dst, n, r);
    case 3:
      return lines_fixed<Acc, Divide, Narrow, 3, B>(src, dst, n, r);
    case 4:
      if constexpr (std::is_same_v<Acc, float> && !Divide && !Narrow)
        return lines_rgba_f32<B>(src, dst, n, r);
      if (lines_wide<Acc, Divide, Narrow, 4, B>(src, dst, n, r)) return;
      return lines_fixed<Acc, Divide, Narrow, 4, B>(src, dst, n, r);
    case 5:
      return lines_fixed<Acc, Divide, Narrow, 5, B>(src, dst, n, r);
    default:
      for (int b = 0; b < B; ++b) line_wide<Acc, Divide, Narrow>(src[b], dst[b], n, r, channels, wide);
  }
}

template <class Acc, bool Divide, bool Narrow = false>
void lines(const float* const* src, float* const* dst, size_t count, int64_t n, int64_t r,
           uint32_t channels) {
  std::vector<Acc> wide;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) lines_any<Acc, Divide, Narrow, 4>(src + i, dst + i, n, r, channels, wide);
  for (; i < count; ++i) lines_any<Acc, Divide, Narrow, 1>(src + i, dst + i, n, r, channels, wide);
}

// Block-anchored box means over G lines at once, C channels (0: `channels`, known at run time, with
// `acc` room for them). `ends` holds the end parts of the current block: ends[(j * G + g) * C + c] for
// the block's pixel j. Each sample's additions go in one fixed order whatever the grouping, so a line
// gives the same bits alone or beside others.
template <int C, int G>
void anchored_lines(const float* const* src, float* const* dst, int64_t n, int64_t r, uint32_t channels,
                    int64_t origin, std::vector<float>& ends, float* acc) {
  const int64_t ch = C > 0 ? C : channels;
  const int64_t width = 2 * r + 1;
  const float f = 1.0f / static_cast<float>(width);
  const int64_t lo_out = std::min(r, n), hi_out = std::max(lo_out, n - r);
  for (int g = 0; g < G; ++g) {
    std::fill(dst[g], dst[g] + lo_out * ch, 0.0f);
    std::fill(dst[g] + hi_out * ch, dst[g] + n * ch, 0.0f);
  }
  ends.resize(static_cast<size_t>(width * G * ch));
  float* e = ends.data();
  // Windows start at pixel j in [0, n - 2r); the block holding j starts at bs.
  for (int64_t bs = -anchored_block_offset(origin, width); bs < n - 2 * r; bs += width) {
    const int64_t lo = std::max<int64_t>(bs, 0), hi = std::min(bs + width, n);
    std::fill(acc, acc + G * ch, 0.0f);
    for (int64_t j = hi - 1; j >= lo; --j) {
      float* to = e + (j - bs) * G * ch;
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const float* from = src[g] + j * ch;
#pragma GCC unroll 8
        for (int64_t c = 0; c < ch; ++c) to[g * ch + c] = acc[g * ch + c] += from[c];
      }
    }
    if (lo == bs && hi == bs + width)  // the window of pixel bs + r is this block
      for (int g = 0; g < G; ++g)
        for (int64_t c = 0; c < ch; ++c) dst[g][(bs + r) * ch + c] = e[g * ch + c] * f;
    // The window starting at bs + 1 + t ends at bs + width + t, in the next block. Before the line's
    // first pixel there is no end part: those windows leave the line and only the start part runs.
    std::fill(acc, acc + G * ch, 0.0f);
    const int64_t t_end = std::min(width - 1, n - (bs + width));
    const int64_t t_out = std::max<int64_t>(0, lo - bs - 1);
    for (int64_t t = 0; t < t_end; ++t) {
      const int64_t j = bs + 1 + t, last = bs + width + t;
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        const float* from = src[g] + last * ch;
#pragma GCC unroll 8
        for (int64_t c = 0; c < ch; ++c) acc[g * ch + c] += from[c];
      }
      if (t < t_out) continue;
      const float* from_end = e + (j - bs) * G * ch;
#pragma GCC unroll 4
      for (int g = 0; g < G; ++g) {
        float* to = dst[g] + (j + r) * ch;
#pragma GCC unroll 8
        for (int64_t c = 0; c < ch; ++c) to[c] = (from_end[g * ch + c] + acc[g * ch + c]) * f;
      }
    }
  }
}

template <int C, int G>
void anchored_fixed(const float* const* src, float* const* dst, int64_t n, int64_t r, int64_t origin,
                    std::vector<float>& ends) {
  float acc[G * C];
  anchored_lines<C, G>(src, dst, n, r, C, origin, ends, acc);
}

template <int G>
void anchored_any(const float* const* src, float* const* dst, int64_t n, int64_t r, uint32_t channels,
                  int64_t origin, std::vector<float>& ends) {
  switch (channels) {
    case 1:
      return anchored_fixed<1, G>(src, dst, n, r, origin, ends);
    case 2:
      return anchored_fixed<2, G>(src, dst, n, r, origin, ends);
    case 3:
      return anchored_fixed<3, G>(src, dst, n, r, origin, ends);
    case 4:
      return anchored_fixed<4, G>(src, dst, n, r, origin, ends);
    case 5:
      return anchored_fixed<5, G>(src, dst, n, r, origin, ends);
    default: {
      std::vector<float> acc(channels);
      for (int g = 0; g < G; ++g)
        anchored_lines<0, 1>(src + g, dst + g, n, r, channels, origin, ends, acc.data());
    }
  }
}

// One step of the column pass over n columns: each output sample is its column's mean, then the
// column's sum takes row `add` in and drops row `sub`. Separate restrict pointers let the loop run in
// vectors across the columns.
template <class Acc, bool Divide, bool Narrow>
[[gnu::always_inline]] QV_BOX_VECTORIZE inline void column_step(const float* __restrict add,
                                                                const float* __restrict sub,
                                                                float* __restrict out, Acc* __restrict sum,
                                                                size_t n, Acc k) {
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(Divide ? sum[i] / k : sum[i] * k);
    sum[i] += step_of<Acc, Narrow>(add[i], sub[i]);
  }
}

// The column pass over n columns (at most kStrip) whose rows lie `in` and `out` samples apart in the
// source and the destination: the sums start over rows -r..r (ends repeated) and walk the whole height,
// as line_wide does for one line.
constexpr size_t kStrip = 512;

template <class Acc, bool Divide, bool Narrow>
[[gnu::always_inline]] QV_BOX_VECTORIZE inline void column_strip(const float* src, size_t in, float* dst, size_t out,
                                                                 int64_t h, int64_t r, size_t n) {
  alignas(64) Acc sum[kStrip];
  const Acc k = Mean<Acc, Divide>(r).k;
  for (size_t i = 0; i < n; ++i) sum[i] = Acc{0};
  for (int64_t j = -r; j <= r; ++j) {
    const float* __restrict p = src + static_cast<size_t>(clamp_to(j, h)) * in;
    for (size_t i = 0; i < n; ++i) sum[i] += static_cast<Acc>(p[i]);
  }
  auto row = [&](int64_t y) { return src + static_cast<size_t>(y) * in; };
  const int64_t lo = std::min(r, h), hi = std::max(lo, h - r - 1);
  int64_t y = 0;
  for (; y < lo; ++y)
    column_step<Acc, Divide, Narrow>(row(clamp_to(y + r + 1, h)), row(clamp_to(y - r, h)),
                                     dst + static_cast<size_t>(y) * out, sum, n, k);
  for (; y < hi; ++y)
    column_step<Acc, Divide, Narrow>(row(y + r + 1), row(y - r), dst + static_cast<size_t>(y) * out, sum, n, k);
  for (; y < h; ++y)
    column_step<Acc, Divide, Narrow>(row(clamp_to(y + r + 1, h)), row(clamp_to(y - r, h)),
                                     dst + static_cast<size_t>(y) * out, sum, n, k);
}

template <class Acc, bool Divide, bool Narrow>
QV_BOX_VECTORIZE void column_strip_base(const float* src, size_t in, float* dst, size_t out, int64_t h, int64_t r,
                                        size_t n) {
  column_strip<Acc, Divide, Narrow>(src, in, dst, out, h, r, n);
}

// The same operations in wider vectors where the processor has them: without contraction every lane
// rounds as the scalar code would, so the bits do not depend on the path.
template <class Acc, bool Divide, bool Narrow>
[[gnu::target("avx2")]] QV_BOX_VECTORIZE void column_strip_avx2(const float* src, size_t in, float* dst, size_t out,
                                                                int64_t h, int64_t r, size_t n) {
  column_strip<Acc, Divide, Narrow>(src, in, dst, out, h, r, n);
}

using StripKernel = void (*)(const float*, size_t, float*, size_t, int64_t, int64_t, size_t);

template <class Acc, bool Divide, bool Narrow = false>
StripKernel strip_kernel() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? column_strip_avx2<Acc, Divide, Narrow> : column_strip_base<Acc, Divide, Narrow>;
}

StripKernel strip_kernel(BoxSum sum) {
  switch (sum) {
    case BoxSum::F32Scaled: return strip_kernel<float, false>();
    case BoxSum::F64Scaled: return strip_kernel<double, false>();
    case BoxSum::F32Divided: return strip_kernel<float, true>();
    case BoxSum::F64Divided: return strip_kernel<double, true>();
    case BoxSum::F64DividedNarrowStep: return strip_kernel<double, true, true>();
  }
  return nullptr;
}

// One row of a column walk: the means out, then the step, as column_strip takes it; and the start
// over the first window's rows.
template <class Acc, bool Divide, bool Narrow>
QV_BOX_VECTORIZE void walk_row_base(const float* add, const float* sub, float* out, void* sums, size_t n, int64_t r) {
  column_step<Acc, Divide, Narrow>(add, sub, out, static_cast<Acc*>(sums), n, Mean<Acc, Divide>(r).k);
}
template <class Acc, bool Divide, bool Narrow>
[[gnu::target("avx2")]] QV_BOX_VECTORIZE void walk_row_avx2(const float* add, const float* sub, float* out, void* sums,
                                                            size_t n, int64_t r) {
  column_step<Acc, Divide, Narrow>(add, sub, out, static_cast<Acc*>(sums), n, Mean<Acc, Divide>(r).k);
}
template <class Acc>
void walk_start(const float* const* rows, void* sums, size_t n, int64_t r) {
  Acc* sum = static_cast<Acc*>(sums);
  for (size_t i = 0; i < n; ++i) sum[i] = Acc{0};
  for (int64_t j = 0; j <= 2 * r; ++j) {
    const float* __restrict p = rows[j];
    for (size_t i = 0; i < n; ++i) sum[i] += static_cast<Acc>(p[i]);
  }
}

template <class Acc, bool Divide, bool Narrow = false>
void (*walk_row_kernel())(const float*, const float*, float*, void*, size_t, int64_t) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? walk_row_avx2<Acc, Divide, Narrow> : walk_row_base<Acc, Divide, Narrow>;
}

// The column pass over a whole plane on the pool, strips of columns per task.
void plane_columns(const float* src, float* dst, size_t w, size_t h, int64_t r, BoxSum sum) {
  const StripKernel strip = strip_kernel(sum);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, w, 128), [&](const tbb::blocked_range<size_t>& cols) {
    for (size_t x0 = cols.begin(); x0 < cols.end(); x0 += kStrip)
      strip(src + x0, w, dst + x0, w, static_cast<int64_t>(h), r, std::min(kStrip, cols.end() - x0));
  });
}

#if defined(__x86_64__)
// out[i] = lane i of in[0..7] taken as an 8 x 8 matrix, transposed: row i of the result holds element
// i of each input.
[[gnu::target("avx2")]] inline void transpose8(__m256 (&m)[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(m[0], m[1]), t1 = _mm256_unpackhi_ps(m[0], m[1]);
  const __m256 t2 = _mm256_unpacklo_ps(m[2], m[3]), t3 = _mm256_unpackhi_ps(m[2], m[3]);
  const __m256 t4 = _mm256_unpacklo_ps(m[4], m[5]), t5 = _mm256_unpackhi_ps(m[4], m[5]);
  const __m256 t6 = _mm256_unpacklo_ps(m[6], m[7]), t7 = _mm256_unpackhi_ps(m[6], m[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  m[0] = _mm256_permute2f128_ps(u0, u4, 0x20), m[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  m[2] = _mm256_permute2f128_ps(u2, u6, 0x20), m[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  m[4] = _mm256_permute2f128_ps(u0, u4, 0x31), m[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  m[6] = _mm256_permute2f128_ps(u2, u6, 0x31), m[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

[[gnu::target("avx2")]] inline __m256 column8(const float* const* src, int64_t x) {
  return _mm256_setr_ps(src[0][x], src[1][x], src[2][x], src[3][x], src[4][x], src[5][x], src[6][x], src[7][x]);
}

// The running sums of eight rows in vector lanes, with Mean and step_of per lane: f64 sums for rows
// 0..3 in `lo` and 4..7 in `hi`, f32 sums in one vector.
template <class Acc, bool Divide, bool Narrow>
struct Sums8;

template <bool Divide, bool Narrow>
struct Sums8<double, Divide, Narrow> {
  __m256d lo, hi, k;
  [[gnu::target("avx2")]] explicit Sums8(int64_t r)
      : lo(_mm256_setzero_pd()), hi(_mm256_setzero_pd()), k(_mm256_set1_pd(Mean<double, Divide>(r).k)) {}
  [[gnu::target("avx2")]] void add(__m256 v) {
    lo = _mm256_add_pd(lo, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
    hi = _mm256_add_pd(hi, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
  }
  [[gnu::target("avx2")]] __m256 mean() const {
    const __m128 l = _mm256_cvtpd_ps(Divide ? _mm256_div_pd(lo, k) : _mm256_mul_pd(lo, k));
    const __m128 h = _mm256_cvtpd_ps(Divide ? _mm256_div_pd(hi, k) : _mm256_mul_pd(hi, k));
    return _mm256_set_m128(h, l);
  }
  [[gnu::target("avx2")]] void step(__m256 in, __m256 out) {
    if constexpr (Narrow) {
      add(_mm256_sub_ps(in, out));
    } else {
      lo = _mm256_add_pd(lo, _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(in)),
                                           _mm256_cvtps_pd(_mm256_castps256_ps128(out))));
      hi = _mm256_add_pd(hi, _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(in, 1)),
                                           _mm256_cvtps_pd(_mm256_extractf128_ps(out, 1))));
    }
  }
};

template <bool Divide, bool Narrow>
struct Sums8<float, Divide, Narrow> {
  __m256 sum, k;
  [[gnu::target("avx2")]] explicit Sums8(int64_t r)
      : sum(_mm256_setzero_ps()), k(_mm256_set1_ps(Mean<float, Divide>(r).k)) {}
  [[gnu::target("avx2")]] void add(__m256 v) { sum = _mm256_add_ps(sum, v); }
  [[gnu::target("avx2")]] __m256 mean() const { return Divide ? _mm256_div_ps(sum, k) : _mm256_mul_ps(sum, k); }
  [[gnu::target("avx2")]] void step(__m256 in, __m256 out) { sum = _mm256_add_ps(sum, _mm256_sub_ps(in, out)); }
};

// Pixel x of the eight rows, the window clamped to the row.
template <class Sums>
[[gnu::target("avx2")]] inline void clamped_step8(Sums& sums, const float* const* src, float* const* dst, int64_t n,
                                                  int64_t r, int64_t x) {
  alignas(32) float m[8];
  _mm256_store_ps(m, sums.mean());
  for (int i = 0; i < 8; ++i) dst[i][x] = m[i];
  sums.step(column8(src, clamp_to(x + r + 1, n)), column8(src, clamp_to(x - r, n)));
}

// Eight rows of one sample per pixel at once, the rows in the lanes: per lane the operations of
// lines_fixed in its order, so each row gets its bits alone, and the row pass stops being one scalar
// chain (an f64 division, for the divided means) per sample. In the long middle the samples come in
// and go out eight pixels at a time through 8 x 8 transposes; at the ends, where the window is clamped,
// the eight rows' samples are gathered one pixel at a time.
template <class Acc, bool Divide, bool Narrow>
[[gnu::target("avx2")]] void rows8_avx2(const float* const* src, float* const* dst, int64_t n, int64_t r) {
  Sums8<Acc, Divide, Narrow> sums(r);
  for (int64_t j = -r; j <= r; ++j) sums.add(column8(src, clamp_to(j, n)));
  const int64_t first = std::min(r, n), last = std::max(first, n - r - 1);
  int64_t x = 0;
  for (; x < first; ++x) clamped_step8(sums, src, dst, n, r, x);
  for (; x + 8 <= last; x += 8) {
    __m256 in[8], out[8], o[8];
    for (int i = 0; i < 8; ++i) {
      in[i] = _mm256_loadu_ps(src[i] + x + r + 1);
      out[i] = _mm256_loadu_ps(src[i] + x - r);
    }
    transpose8(in);
    transpose8(out);
    for (int t = 0; t < 8; ++t) {
      o[t] = sums.mean();
      sums.step(in[t], out[t]);
    }
    transpose8(o);
    for (int i = 0; i < 8; ++i) _mm256_storeu_ps(dst[i] + x, o[i]);
  }
  for (; x < n; ++x) clamped_step8(sums, src, dst, n, r, x);
}

using RowsKernel = void (*)(const float* const*, float* const*, int64_t, int64_t);

// The eight-row kernel where the processor has AVX2; none otherwise.
RowsKernel rows8_kernel(BoxSum sum) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!avx2) return nullptr;
  switch (sum) {
    case BoxSum::F32Scaled: return rows8_avx2<float, false, false>;
    case BoxSum::F64Scaled: return rows8_avx2<double, false, false>;
    case BoxSum::F32Divided: return rows8_avx2<float, true, false>;
    case BoxSum::F64Divided: return rows8_avx2<double, true, false>;
    case BoxSum::F64DividedNarrowStep: return rows8_avx2<double, true, true>;
  }
  return nullptr;
}
#else
using RowsKernel = void (*)(const float* const*, float* const*, int64_t, int64_t);
RowsKernel rows8_kernel(BoxSum) { return nullptr; }
#endif

}  // namespace

double gaussian_box_width(double sigma) {
  return std::floor(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0));
}

std::array<uint32_t, 3> gaussian_box_radii(float sigma) {
  const double s2 = 12.0 * double{sigma} * sigma;
  const double ideal = gaussian_box_width(sigma);
  // Saturates like the i32 conversion it stands for; NaN gives the smallest box.
  int64_t wl = ideal >= 2147483647.0 ? 2147483647 : (ideal >= 1.0 ? static_cast<int64_t>(ideal) : 1);
  if (wl % 2 == 0) --wl;
  if (wl < 1) wl = 1;
  const int64_t wu = wl + 2;
  const double mr =
      std::round((s2 - 3.0 * double(wl) * double(wl) - 12.0 * double(wl) - 9.0) / (-4.0 * double(wl) - 4.0));
  const int64_t m = mr >= 3.0 ? 3 : (mr >= 0.0 ? static_cast<int64_t>(mr) : 0);
  std::array<uint32_t, 3> radii{};
  for (int64_t i = 0; i < 3; ++i)
    radii[static_cast<size_t>(i)] = static_cast<uint32_t>(((i < m ? wl : wu) - 1) / 2);
  return radii;
}

void box_mean_lines(const float* const* src, float* const* dst, size_t count, int64_t n, uint32_t channels,
                    uint32_t radius, BoxSum sum) {
  if (count == 0 || n <= 0 || channels == 0) return;
  const int64_t r = radius;
  switch (sum) {
    case BoxSum::F32Scaled:
      return lines<float, false>(src, dst, count, n, r, channels);
    case BoxSum::F64Scaled:
      return lines<double, false>(src, dst, count, n, r, channels);
    case BoxSum::F32Divided:
      return lines<float, true>(src, dst, count, n, r, channels);
    case BoxSum::F64Divided:
      return lines<double, true>(src, dst, count, n, r, channels);
    case BoxSum::F64DividedNarrowStep:
      return lines<double, true, true>(src, dst, count, n, r, channels);
  }
}

void box_mean_lines_anchored(const float* const* src, float* const* dst, size_t count, int64_t n,
                             uint32_t channels, uint32_t radius, int64_t origin) {
  if (count == 0 || n <= 0 || channels == 0) return;
  std::vector<float> ends;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) anchored_any<4>(src + i, dst + i, n, radius, channels, origin, ends);
  for (; i < count; ++i) anchored_any<1>(src + i, dst + i, n, radius, channels, origin, ends);
}

void box_mean_plane_rows(const float* src, float* dst, size_t width, size_t height, uint32_t radius,
                         BoxSum sum) {
  if (width == 0 || height == 0) return;
  if (const RowsKernel rows8 = rows8_kernel(sum)) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (height + 7) / 8, 2), [&](const tbb::blocked_range<size_t>& groups) {
      for (size_t g = groups.begin(); g < groups.end(); ++g) {
        const size_t y0 = 8 * g, count = std::min<size_t>(8, height - y0);
        const float* in[8];
        float* out[8];
        for (size_t i = 0; i < count; ++i) {
          in[i] = src + (y0 + i) * width;
          out[i] = dst + (y0 + i) * width;
        }
        if (count == 8)
          rows8(in, out, static_cast<int64_t>(width), radius);
        else
          box_mean_lines(in, out, count, static_cast<int64_t>(width), 1, radius, sum);
      }
    });
    return;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 16), [&](const tbb::blocked_range<size_t>& rows) {
    constexpr size_t kGroup = 64;
    const float* in[kGroup];
    float* out[kGroup];
    for (size_t y0 = rows.begin(); y0 < rows.end(); y0 += kGroup) {
      const size_t count = std::min(kGroup, rows.end() - y0);
      for (size_t i = 0; i < count; ++i) {
        in[i] = src + (y0 + i) * width;
        out[i] = dst + (y0 + i) * width;
      }
      box_mean_lines(in, out, count, static_cast<int64_t>(width), 1, radius, sum);
    }
  });
}

void box_mean_plane_columns(const float* src, float* dst, size_t width, size_t height, uint32_t radius,
                            BoxSum sum) {
  if (width == 0 || height == 0) return;
  plane_columns(src, dst, width, height, radius, sum);
}

BoxColumnWalk::BoxColumnWalk(BoxSum sum, uint32_t radius, size_t n) : radius_(radius), n_(n) {
  const bool wide = sum == BoxSum::F64Scaled || sum == BoxSum::F64Divided || sum == BoxSum::F64DividedNarrowStep;
  if (wide) {
    wide_.resize(n);
    sums_ = wide_.data();
    start_ = walk_start<double>;
  } else {
    narrow_.resize(n);
    sums_ = narrow_.data();
    start_ = walk_start<float>;
  }
  switch (sum) {
    case BoxSum::F32Scaled: step_ = walk_row_kernel<float, false>(); break;
    case BoxSum::F64Scaled: step_ = walk_row_kernel<double, false>(); break;
    case BoxSum::F32Divided: step_ = walk_row_kernel<float, true>(); break;
    case BoxSum::F64Divided: step_ = walk_row_kernel<double, true>(); break;
    case BoxSum::F64DividedNarrowStep: step_ = walk_row_kernel<double, true, true>(); break;
  }
}

void BoxColumnWalk::start(const float* const* rows) {
  start_(rows, sums_, n_, radius_);
}

void BoxColumnWalk::step(const float* add, const float* sub, float* out) {
  step_(add, sub, out, sums_, n_, radius_);
}

void box_mean_columns(const float* src, size_t src_stride, float* dst, size_t dst_stride, size_t n, size_t height,
                      uint32_t radius, BoxSum sum) {
  if (n == 0 || height == 0) return;
  const StripKernel strip = strip_kernel(sum);
  for (size_t x0 = 0; x0 < n; x0 += kStrip)
    strip(src + x0, src_stride, dst + x0, dst_stride, static_cast<int64_t>(height), radius, std::min(kStrip, n - x0));
}

}  // namespace qv::raster
