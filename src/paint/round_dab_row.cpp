// Round dab rows: the scalar loop and an AVX2 loop of eight pixels, chosen at run time.
#include "paint/round_dab_row.hpp"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::paint {
namespace {

#if defined(__x86_64__)
// std::max(a, b) is a < b ? b : a and std::min(a, b) is b < a ? b : a; max_ps(b, a) and min_ps(b, a)
// return their second operand on ties and NaN, which gives the same value, the sign of zero included.
[[gnu::target("avx2")]] int64_t shade_avx2(const RoundRow& r, float* row, int64_t lo, int64_t hi) {
  const __m256 x0 = _mm256_set1_ps(r.x0), fy = _mm256_set1_ps(r.y);
  const __m256 ca = _mm256_set1_ps(r.cos), sa = _mm256_set1_ps(r.sin), rho = _mm256_set1_ps(r.roundness);
  const __m256 outer = _mm256_set1_ps(r.outer), core = _mm256_set1_ps(r.core);
  const __m256 inv = _mm256_set1_ps(r.inv_falloff), flow = _mm256_set1_ps(r.flow);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 two = _mm256_set1_ps(2.0f), three = _mm256_set1_ps(3.0f);
  const __m256 ysa = _mm256_mul_ps(fy, sa), yca = _mm256_mul_ps(fy, ca);
  const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int64_t i = lo;
  for (; i + 8 <= hi; i += 8) {
    // i stays below 2^31 (a dab row is an int32 rectangle's width), so the lane indices are exact.
    const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(i)), step);
    const __m256 dx = _mm256_add_ps(x0, _mm256_cvtepi32_ps(idx));
    const __m256 u = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(dx, ca), ysa), rho);
    const __m256 v = _mm256_sub_ps(yca, _mm256_mul_ps(dx, sa));
    const __m256 q = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(u, u), _mm256_mul_ps(v, v)));
    __m256 c = _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_sub_ps(outer, q)));
    const __m256 z = _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_mul_ps(_mm256_sub_ps(q, core), inv)));
    const __m256 s = _mm256_mul_ps(_mm256_mul_ps(z, z), _mm256_sub_ps(three, _mm256_mul_ps(two, z)));
    c = _mm256_mul_ps(c, _mm256_sub_ps(one, s));
    _mm256_storeu_ps(row + i, _mm256_mul_ps(c, flow));
  }
  return i;
}
#endif

}  // namespace

void shade_round_row_scalar(const RoundRow& r, float* row, int64_t lo, int64_t hi) {
  for (int64_t i = lo; i < hi; ++i) {
    const float dx = r.x0 + static_cast<float>(i);
    const float u = (dx * r.cos + r.y * r.sin) * r.roundness, v = r.y * r.cos - dx * r.sin;
    const float q = std::sqrt(u * u + v * v);
    float c = std::min(std::max(r.outer - q, 0.0f), 1.0f);
    const float z = std::min(std::max((q - r.core) * r.inv_falloff, 0.0f), 1.0f);
    c *= 1.0f - z * z * (3.0f - 2.0f * z);
    row[i] = c * r.flow;
  }
}

void shade_round_row(const RoundRow& r, float* row, int64_t lo, int64_t hi, raster::VectorLevel level) {
#if defined(__x86_64__)
  if (std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2)
    lo = shade_avx2(r, row, lo, hi);
#endif
  shade_round_row_scalar(r, row, lo, hi);
}

}  // namespace qv::paint
