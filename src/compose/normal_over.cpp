// Normal source-over of 8-bit rows: a scalar loop and AVX2 and AVX-512 loops chosen at run time.
#include "compose/normal_over.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>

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

// q / 255 for byte values q already converted to float: a product with the reciprocal, then one
// fused correction step. For every q in 0..255 this is the correctly rounded quotient, decode_u8's own
// division, at the cost of two fused multiply-adds instead of a divide (the tests check all 256).
__attribute__((target("avx2,fma"))) inline __m256 decode_u8_avx2(__m256 q) {
  const __m256 r = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 p = _mm256_mul_ps(q, r);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(p, _mm256_set1_ps(255.0f), q), r, p);
}

// Two pixels per 256-bit vector. The scalar form draws where sa > 0 and as > 0; a decoded byte is
// never negative or NaN, and k * 0 is 0 or NaN, so as > 0 alone decides. Lanes where it returns early
// keep the destination (or, with `first`, a transparent one); lanes whose result alpha is not above 0
// become 0, as in the scalar form. With `first` the destination is taken as transparent and never read: ab = 0, so the weight of
// the backdrop is +0 and the result is (as * s) / as, alpha as, the bits normal_over gives over zeros.
template <bool first>
__attribute__((target("avx2,fma"))) void over_rgba8_avx2(float* d, const uint8_t* s, size_t n, float opacity) {
  const __m256 k = _mm256_set1_ps(opacity);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 zero = _mm256_setzero_ps();
  size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * j));
    const __m256 sv = decode_u8_avx2(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    const __m256 sa = _mm256_permute_ps(sv, 0xFF);
    const __m256 as = _mm256_mul_ps(k, sa);
    const __m256 draw = _mm256_cmp_ps(as, zero, _CMP_GT_OQ);
    if constexpr (first) {
      __m256 r = _mm256_div_ps(_mm256_mul_ps(as, sv), as);
      r = _mm256_blend_ps(r, as, 0x88);
      _mm256_storeu_ps(d + 4 * j, _mm256_and_ps(r, draw));
    } else {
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
  }
  if constexpr (first) {
    normal_first_rgba8_scalar(d + 4 * j, s + 4 * j, n - j, opacity);
  } else {
    normal_over_rgba8_scalar(d + 4 * j, s + 4 * j, n - j, opacity);
  }
}

// gcc 12's AVX-512 conversion and permute intrinsics pass an undefined vector as the unused merge
// source, which its uninitialised-value analysis reports once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) inline __m512 decode_u8_avx512(__m512 q) {
  const __m512 r = _mm512_set1_ps(1.0f / 255.0f);
  const __m512 p = _mm512_mul_ps(q, r);
  return _mm512_fmadd_ps(_mm512_fnmadd_ps(p, _mm512_set1_ps(255.0f), q), r, p);
}

// Four pixels per 512-bit vector, the same steps as the AVX2 loop with mask registers.
template <bool first>
__attribute__((target("avx512f"))) void over_rgba8_avx512(float* d, const uint8_t* s, size_t n, float opacity) {
  const __m512 k = _mm512_set1_ps(opacity);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 zero = _mm512_setzero_ps();
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * j));
    const __m512 sv = decode_u8_avx512(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)));
    const __m512 sa = _mm512_permute_ps(sv, 0xFF);
    const __m512 as = _mm512_mul_ps(k, sa);
    const __mmask16 draw = _mm512_cmp_ps_mask(as, zero, _CMP_GT_OQ);
    if constexpr (first) {
      __m512 r = _mm512_maskz_div_ps(draw, _mm512_mul_ps(as, sv), as);
      r = _mm512_mask_blend_ps(0x8888 & draw, r, as);
      _mm512_storeu_ps(d + 4 * j, r);
    } else {
      if (draw == 0) continue;
      const __m512 dv = _mm512_loadu_ps(d + 4 * j);
      const __m512 ab = _mm512_permute_ps(dv, 0xFF);
      const __m512 wb = _mm512_mul_ps(ab, _mm512_sub_ps(one, as));
      const __m512 ar = _mm512_add_ps(as, wb);
      // Colour lanes divide; alpha lanes take ar, in the same instruction.
      __m512 r = _mm512_mask_div_ps(ar, 0x7777, _mm512_add_ps(_mm512_mul_ps(as, sv), _mm512_mul_ps(wb, dv)), ar);
      r = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(ar, zero, _CMP_GT_OQ), r);
      _mm512_storeu_ps(d + 4 * j, _mm512_mask_blend_ps(draw, dv, r));
    }
  }
  if constexpr (first) {
    normal_first_rgba8_scalar(d + 4 * j, s + 4 * j, n - j, opacity);
  } else {
    normal_over_rgba8_scalar(d + 4 * j, s + 4 * j, n - j, opacity);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

void normal_over_rgba8_scalar(float* d, const uint8_t* s, size_t n, float opacity) {
  const auto& lut = u8_table();
  for (size_t j = 0; j < n; ++j, s += 4)
    normal_over(d + 4 * j, Lane4{lut[s[0]], lut[s[1]], lut[s[2]], lut[s[3]]}, opacity);
}

void normal_first_rgba8_scalar(float* d, const uint8_t* s, size_t n, float opacity) {
  std::memset(d, 0, n * 4 * sizeof(float));
  normal_over_rgba8_scalar(d, s, n, opacity);
}

void stream_floats(float* dst, const float* src, size_t n) {
  while (n > 0 && (reinterpret_cast<uintptr_t>(dst) & 15) != 0) *dst++ = *src++, --n;
  for (; n >= 4; n -= 4, dst += 4, src += 4) _mm_stream_ps(dst, _mm_loadu_ps(src));
  std::copy(src, src + n, dst);
}

void stream_fence() {
  _mm_sfence();
}

void normal_over_rgba8(float* d, const uint8_t* s, size_t n, float opacity, VectorLevel level) {
  level = std::min(level, best_vector_level());
  if (level == VectorLevel::Avx512) {
    over_rgba8_avx512<false>(d, s, n, opacity);
  } else if (level == VectorLevel::Avx2) {
    over_rgba8_avx2<false>(d, s, n, opacity);
  } else {
    normal_over_rgba8_scalar(d, s, n, opacity);
  }
}

void normal_first_rgba8(float* d, const uint8_t* s, size_t n, float opacity, VectorLevel level) {
  level = std::min(level, best_vector_level());
  // The vector rows take the result alpha over transparency to be as itself, which holds for every
  // finite as; an infinite opacity gives inf + 0 * -inf = NaN there, a pixel the scalar row clears.
  if (std::isinf(opacity)) level = VectorLevel::Scalar;
  if (level == VectorLevel::Avx512) {
    over_rgba8_avx512<true>(d, s, n, opacity);
  } else if (level == VectorLevel::Avx2) {
    over_rgba8_avx2<true>(d, s, n, opacity);
  } else {
    normal_first_rgba8_scalar(d, s, n, opacity);
  }
}

}  // namespace qv::compose
