// The 16-bit matrix/shaper kernel: transform_pixel's fast-path steps (fine input tables, f32 matrix,
// output tables, rounding) over blocks of pixels, one channel plane at a time, for SSE2 and AVX2.
// Every lane does the per-pixel steps' f32 operations in their order, so the bytes are the same.
#include <algorithm>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/fault.hpp"
#include "cms/convert.hpp"
#include "cms/simd_p.hpp"

namespace qv::cms {
namespace {

using simd::Lanes;
using simd::load;
using simd::select;
using simd::splat;
using simd::store;

constexpr size_t kBlock = 64;
constexpr size_t kMax = kMaxPipelineChannels;

// IEEE square roots, four lanes at a time (SSE2 has them at every level).
template <int N>
QV_CMS_INLINE typename Lanes<N>::F vsqrt(typename Lanes<N>::F v) {
#if defined(__x86_64__)
  alignas(64) float a[N];
  store(a, v);
  for (int c = 0; c < N; c += 4) _mm_store_ps(a + c, _mm_sqrt_ps(_mm_load_ps(a + c)));
  return load<typename Lanes<N>::F>(a);
#else
  for (int c = 0; c < N; ++c) v[c] = __builtin_sqrtf(v[c]);
  return v;
#endif
}

// Clamped into 0..1 with NaN at 0, as the scalar `unit`.
template <int N>
QV_CMS_INLINE typename Lanes<N>::F vunit(typename Lanes<N>::F x) {
  using F = typename Lanes<N>::F;
  return select(x > 0.0f, select(x < 1.0f, x, splat<F>(1.0f)), splat<F>(0.0f));
}

// out = table[i] + (table[i + 1] - table[i]) * frac per lane.
template <int N>
QV_CMS_INLINE void lerp_plane(const float* table, const int32_t* idx, const float* frac, float* out,
                              size_t mv) {
  using F = typename Lanes<N>::F;
  alignas(64) float lo[kBlock], hi[kBlock];
  for (size_t p = 0; p < mv; ++p) lo[p] = table[idx[p]], hi[p] = table[idx[p] + 1];
  for (size_t p = 0; p < mv; p += N) {
    const F l = load<F>(lo + p);
    store(out + p, l + (load<F>(hi + p) - l) * load<F>(frac + p));
  }
}

template <int N>
QV_CMS_INLINE void u16_shaper_body(const Transform& t, const ShaperMatrix& sm, const uint16_t* src, size_t ss,
                                   uint16_t* dst, size_t ds, size_t n, size_t extra) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  const size_t ins = t.inputs, outs = t.outputs;
  const bool curves = !sm.fine_tables.empty();
  const bool matrix = sm.matrix.has_value();
  const size_t mid = matrix ? sm.rows : ins;  // channels after the matrix step; the rest read 0
  alignas(64) float x[kMax][kBlock], y[kMax][kBlock], frac[kBlock], mapped[kBlock];
  alignas(64) int32_t idx[kBlock];
  for (size_t k = 0; k < kMax; ++k) std::fill_n(y[k], kBlock, 0.0f), std::fill_n(x[k], kBlock, 0.0f);
  for (size_t p0 = 0; p0 < n; p0 += kBlock) {
    const size_t m = std::min(kBlock, n - p0);
    const size_t mv = (m + N - 1) / N * N;  // lanes past m compute on stale values and are not stored
    const uint16_t* s = src + p0 * ss;
    for (size_t k = 0; k < ins; ++k) {
      float* xk = x[k];
      for (size_t p = 0; p < m; ++p) xk[p] = float(s[p * ss + k]);
      for (size_t p = 0; p < mv; p += N) {
        const F v = load<F>(xk + p) / 65535.0f;
        if (!curves) {
          store(xk + p, v);
          continue;
        }
        // fine_value: e = 4096 x, its floor capped at 4095, and the fraction above it.
        const F e = 4096.0f * v;
        F f = __builtin_convertvector(__builtin_convertvector(e, I), F);  // e >= 0: truncation is floor
        f = select(f > 4095.0f, splat<F>(4095.0f), f);
        store(idx + p, __builtin_convertvector(f, I));
        store(frac + p, e - f);
      }
      if (curves) lerp_plane<N>(sm.fine_tables[k].data(), idx, frac, xk, mv);
    }
    float(*v)[kBlock] = x;
    if (matrix) {
      const float* mat = sm.matrix->data();
      for (size_t i = 0; i < sm.rows; ++i)
        for (size_t p = 0; p < mv; p += N) {
          F acc = splat<F>(sm.offsets[i]);
          for (size_t j = 0; j < sm.cols; ++j) acc = acc + mat[i * sm.cols + j] * load<F>(x[j] + p);
          store(y[i] + p, acc);
        }
      v = y;
    }
    alignas(64) int32_t q[kMax][kBlock];
    for (size_t o = 0; o < outs; ++o) {
      const float* in = o < mid ? v[o] : y[o];
      if (t.output_tables) {
        // output_table_value: the fourth root of the clamped value on 4096 entries.
        for (size_t p = 0; p < mv; p += N) {
          const F r = vsqrt<N>(vsqrt<N>(vunit<N>(load<F>(in + p)))) * 4095.0f;
          I i = __builtin_convertvector(r, I);
          i = select(i > 4094, splat<I>(4094), i);
          store(idx + p, i);
          store(frac + p, r - __builtin_convertvector(i, F));
        }
        lerp_plane<N>((*t.output_tables)[o].data(), idx, frac, mapped, mv);
      }
      const float* val = t.output_tables ? mapped : in;
      for (size_t p = 0; p < mv; p += N) {
        // to_u16 (finite_sample before it changes nothing the clamp does not).
        I r = __builtin_convertvector(vunit<N>(load<F>(val + p)) * 65535.0f + 0.5f, I);
        store(q[o] + p, select(r > 65535, splat<I>(65535), r));
      }
    }
    uint16_t* d = dst + p0 * ds;
    for (size_t p = 0; p < m; ++p) {
      for (size_t o = 0; o < outs; ++o) d[p * ds + o] = uint16_t(q[o][p]);
      for (size_t e = 0; e < extra; ++e) d[p * ds + outs + e] = s[p * ss + ins + e];
    }
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void u16_shaper_avx2(const Transform& t, const ShaperMatrix& sm, const uint16_t* src,
                                             size_t ss, uint16_t* dst, size_t ds, size_t n, size_t extra) {
  u16_shaper_body<8>(t, sm, src, ss, dst, ds, n, extra);
}
#endif

}  // namespace

void run_u16_shaper(const Transform& t, const ShaperMatrix& sm, const uint16_t* src, size_t ss, uint16_t* dst,
                    size_t ds, size_t n, size_t extra, SimdLevel level) {
  QV_ASSERT(t.inputs <= kMax && t.outputs <= kMax && (!sm.matrix || (sm.rows <= kMax && sm.cols <= kMax)),
            "matrix/shaper wider than 16 channels");
#if defined(__x86_64__)
  if (std::min(level, best_simd_level()) >= SimdLevel::Avx2)
    return u16_shaper_avx2(t, sm, src, ss, dst, ds, n, extra);
#endif
  u16_shaper_body<4>(t, sm, src, ss, dst, ds, n, extra);
}

}  // namespace qv::cms
