// Accumulation rows: the scalar loop and an AVX2 loop of eight pixels, chosen at run time.
#include "paint/accumulate_row.hpp"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::paint {
namespace {

#if defined(__x86_64__)
// The scalar loop writes `next` only where it is above the old alpha. Without wet edges `next` is the
// old alpha unless opacity is above it; with them max(old, vo) is above old exactly where old < vo.
[[gnu::target("avx2")]] size_t accumulate_avx2(float* alpha, const float* coverage, size_t count,
                                               float opacity, bool wet_edges) {
  const __m256 op = _mm256_set1_ps(opacity), zero = _mm256_setzero_ps();
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 v = _mm256_loadu_ps(coverage + i);
    const __m256 covered = _mm256_cmp_ps(v, zero, _CMP_GT_OQ);
    if (_mm256_testz_ps(covered, covered)) continue;
    const __m256 old = _mm256_loadu_ps(alpha + i);
    __m256 next, take;
    if (wet_edges) {
      next = _mm256_mul_ps(v, op);
      take = _mm256_and_ps(covered, _mm256_cmp_ps(old, next, _CMP_LT_OQ));
    } else {
      next = _mm256_add_ps(old, _mm256_mul_ps(v, _mm256_sub_ps(op, old)));
      take = _mm256_and_ps(_mm256_and_ps(covered, _mm256_cmp_ps(op, old, _CMP_GT_OQ)),
                           _mm256_cmp_ps(next, old, _CMP_GT_OQ));
    }
    _mm256_storeu_ps(alpha + i, _mm256_blendv_ps(old, next, take));
  }
  return i;
}
#endif

}  // namespace

void accumulate_row_scalar(float* alpha, const float* coverage, size_t count, float opacity, bool wet_edges) {
  for (size_t i = 0; i < count; ++i) {
    const float v = coverage[i];
    if (!(v > 0)) continue;
    const float next = accumulated_alpha(alpha[i], v, opacity, wet_edges);
    if (next > alpha[i]) alpha[i] = next;
  }
}

void accumulate_row(float* alpha, const float* coverage, size_t count, float opacity, bool wet_edges,
                    raster::VectorLevel level) {
  size_t done = 0;
#if defined(__x86_64__)
  if (std::min(level, raster::best_vector_level()) >= raster::VectorLevel::Avx2)
    done = accumulate_avx2(alpha, coverage, count, opacity, wet_edges);
#endif
  accumulate_row_scalar(alpha + done, coverage + done, count - done, opacity, wet_edges);
}

}  // namespace qv::paint
