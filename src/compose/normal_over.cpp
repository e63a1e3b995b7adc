// Normal source-over of 8-bit rows: a scalar loop and an AVX2 loop chosen once at run time.
#include "compose/normal_over.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>

#include "raster/pixel_format.hpp"

namespace qv::compose {

const std::array<float, 256>& u8_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = raster::decode_u8(static_cast<uint8_t>(i));
    return t;
  }();
  return table;
}

namespace {

// Two pixels per 256-bit vector. Lanes where the scalar form returns early keep the destination; lanes
// whose result alpha is not above 0 become 0, as in the scalar form.
__attribute__((target("avx2"))) void normal_over_rgba8_avx2(float* d, const uint8_t* s, size_t n,
                                                            float opacity) {
  const __m256 k = _mm256_set1_ps(opacity);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 k255 = _mm256_set1_ps(255.0f);
  size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    // q / 255 in the vector unit is decode_u8's own division, so no table (gathers are slow).
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * j));
    const __m256 sv = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), k255);
    const __m256 sa = _mm256_permute_ps(sv, 0xFF);
    const __m256 as = _mm256_mul_ps(k, sa);
    const __m256 draw =
        _mm256_and_ps(_mm256_cmp_ps(sa, zero, _CMP_GT_OQ), _mm256_cmp_ps(as, zero, _CMP_GT_OQ));
    if (_mm256_testz_ps(draw, draw)) continue;
    const __m256 dv = _mm256_loadu_ps(d + 4 * j);
    const __m256 ab = _mm256_permute_ps(dv, 0xFF);
    const __m256 wb = _mm256_mul_ps(ab, _mm256_sub_ps(one, as));
    const __m256 ar = _mm256_add_ps(as, wb);
    __m256 r = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(as, sv), _mm256_mul_ps(wb, dv)), ar);
    r = _mm256_blend_ps(r, ar, 0x88);
    r = _mm256_and_ps(r, _mm256_cmp_ps(ar, zero, _CMP_GT_OQ));
    _mm256_storeu_ps(d + 4 * j, _mm256_blendv_ps(dv, r, draw));
  }
  normal_over_rgba8_scalar(d + 4 * j, s + 4 * j, n - j, opacity);
}

// gcc 12's AVX-512 conversion and permute intrinsics pass an undefined vector as the unused merge
// source, which its uninitialised-value analysis reports once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Four pixels per 512-bit vector, the same steps as the AVX2 loop with mask registers.
__attribute__((target("avx512f"))) void normal_over_rgba8_avx512(float* d, const uint8_t* s, size_t n,
                                                                 float opacity) {
  const __m512 k = _mm512_set1_ps(opacity);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 zero = _mm512_setzero_ps();
  const __m512 k255 = _mm512_set1_ps(255.0f);
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * j));
    const __m512 sv = _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)), k255);
    const __m512 sa = _mm512_permute_ps(sv, 0xFF);
    const __m512 as = _mm512_mul_ps(k, sa);
    const __mmask16 draw =
        _mm512_cmp_ps_mask(sa, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(as, zero, _CMP_GT_OQ);
    if (draw == 0) continue;
    const __m512 dv = _mm512_loadu_ps(d + 4 * j);
    const __m512 ab = _mm512_permute_ps(dv, 0xFF);
    const __m512 wb = _mm512_mul_ps(ab, _mm512_sub_ps(one, as));
    const __m512 ar = _mm512_add_ps(as, wb);
    __m512 r = _mm512_div_ps(_mm512_add_ps(_mm512_mul_ps(as, sv), _mm512_mul_ps(wb, dv)), ar);
    r = _mm512_mask_blend_ps(0x8888, r, ar);
    r = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(ar, zero, _CMP_GT_OQ), r);
    _mm512_storeu_ps(d + 4 * j, _mm512_mask_blend_ps(draw, dv, r));
  }
  normal_over_rgba8_scalar(d + 4 * j, s + 4 * j, n - j, opacity);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

VectorLevel best_vector_level() {
  static const VectorLevel level = __builtin_cpu_supports("avx512f") ? VectorLevel::Avx512
                                   : __builtin_cpu_supports("avx2")  ? VectorLevel::Avx2
                                                                     : VectorLevel::Scalar;
  return level;
}

void normal_over_rgba8_scalar(float* d, const uint8_t* s, size_t n, float opacity) {
  const auto& lut = u8_table();
  for (size_t j = 0; j < n; ++j, s += 4)
    normal_over(d + 4 * j, Lane4{lut[s[0]], lut[s[1]], lut[s[2]], lut[s[3]]}, opacity);
}

void normal_over_rgba8(float* d, const uint8_t* s, size_t n, float opacity, VectorLevel level) {
  level = std::min(level, best_vector_level());
  if (level == VectorLevel::Avx512) {
    normal_over_rgba8_avx512(d, s, n, opacity);
  } else if (level == VectorLevel::Avx2) {
    normal_over_rgba8_avx2(d, s, n, opacity);
  } else {
    normal_over_rgba8_scalar(d, s, n, opacity);
  }
}

}  // namespace qv::compose
