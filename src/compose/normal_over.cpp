// Normal source-over of 8-bit rows: a scalar loop and an AVX2 loop chosen once at run time.
#include "compose/normal_over.hpp"

#include <immintrin.h>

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
                                                            float opacity, const float* lut) {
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
  for (; j < n; ++j) {
    const uint8_t* p = s + 4 * j;
    normal_over(d + 4 * j, Lane4{lut[p[0]], lut[p[1]], lut[p[2]], lut[p[3]]}, opacity);
  }
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

}  // namespace

void normal_over_rgba8_scalar(float* d, const uint8_t* s, size_t n, float opacity) {
  const auto& lut = u8_table();
  for (size_t j = 0; j < n; ++j, s += 4)
    normal_over(d + 4 * j, Lane4{lut[s[0]], lut[s[1]], lut[s[2]], lut[s[3]]}, opacity);
}

void normal_over_rgba8(float* d, const uint8_t* s, size_t n, float opacity) {
  if (has_avx2()) {
    normal_over_rgba8_avx2(d, s, n, opacity, u8_table().data());
    return;
  }
  normal_over_rgba8_scalar(d, s, n, opacity);
}

}  // namespace qv::compose
