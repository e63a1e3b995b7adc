// Normal painting rows: the scalar loop and an AVX2 loop for four-sample pixels, chosen at run time.
#include "paint/stroke_blend.hpp"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::paint {
namespace {

#if defined(__x86_64__)
// Two floats, the first spread over the low four lanes and the second over the high four.
[[gnu::target("avx2")]] inline __m256 pair(const float* v, __m256i spread) {
  const __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
  return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(two), spread);
}

// Two RGBA pixels per 256-bit vector, each pixel's alpha and coverage spread over its four lanes.
// std::min(1, t) is t < 1 ? t : 1, which min_ps(t, 1) gives for every t, NaN included. Lanes the
// scalar loop skips keep their pixel; the division's value is only kept where m > 0.
[[gnu::target("avx2")]] size_t paint_rgba_avx2(const NormalPaint& p, const float* alpha, const float* sel,
                                               float* px, size_t count) {
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 opacity = _mm256_set1_ps(p.opacity), paint_alpha = _mm256_set1_ps(p.paint[3]);
  const __m256 paint = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p.paint));
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    if (!(alpha[i] > 0) && !(alpha[i + 1] > 0)) continue;
    const __m256 a = pair(alpha + i, spread);
    __m256 t = _mm256_mul_ps(a, opacity);
    if (sel) t = _mm256_mul_ps(t, pair(sel + i, spread));
    const __m256 e = _mm256_min_ps(t, one);
    const __m256 q = _mm256_loadu_ps(px + 4 * i);
    const __m256 j = _mm256_permute_ps(q, 0xFF);
    __m256 draw = _mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_GT_OQ), _mm256_cmp_ps(e, zero, _CMP_GT_OQ));
    if (p.lock) draw = _mm256_and_ps(draw, _mm256_cmp_ps(j, zero, _CMP_GT_OQ));
    if (_mm256_testz_ps(draw, draw)) continue;
    const __m256 k = _mm256_mul_ps(e, paint_alpha);
    const __m256 keep = _mm256_sub_ps(one, k);
    const __m256 m = _mm256_add_ps(_mm256_mul_ps(j, keep), k);
    const __m256 c =
        _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(q, j), keep), _mm256_mul_ps(paint, k)), m);
    __m256 r = _mm256_blendv_ps(q, c, _mm256_cmp_ps(m, zero, _CMP_GT_OQ));
    r = _mm256_blend_ps(r, p.lock ? q : m, 0x88);
    _mm256_storeu_ps(px + 4 * i, _mm256_blendv_ps(q, r, draw));
  }
  return i;
}
#endif

}  // namespace

void paint_normal_row_scalar(const NormalPaint& p, const float* alpha, const float* sel, float* px,
                             size_t count) {
  const size_t n = p.channels, spp = n + 1;
  for (size_t i = 0; i < count; ++i) {
    const float a = alpha[i];
    if (!(a > 0)) continue;
    const float s = sel ? sel[i] : 1.0f;
    const float e = std::min(1.0f, a * p.opacity * s);
    if (!(e > 0)) continue;
    float* q = px + i * spp;
    if (p.lock && !(q[n] > 0)) continue;
    const float k = e * p.paint[n];
    const float j = q[n];
    const float m = j * (1 - k) + k;
    if (m > 0)
      for (size_t c = 0; c < n; ++c) q[c] = (q[c] * j * (1 - k) + p.paint[c] * k) / m;
    if (!p.lock) q[n] = m;
  }
}

void paint_normal_row(const NormalPaint& p, const float* alpha, const float* sel, float* px, size_t count,
                      raster::VectorLevel level) {
  size_t done = 0;
#if defined(__x86_64__)
  if (p.channels == 3 && std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2)
    done = paint_rgba_avx2(p, alpha, sel, px, count);
#endif
  paint_normal_row_scalar(p, alpha + done, sel ? sel + done : nullptr, px + done * (p.channels + 1),
                          count - done);
}

}  // namespace qv::paint
