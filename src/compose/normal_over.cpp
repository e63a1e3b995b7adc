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

// Eight pixels of a planar row per 256-bit vector: the steps of over_rgba8_avx2 with one channel per
// vector, so as, wb and ar are worked out once per pixel. A pixel's bytes sit in one 32-bit lane, red
// lowest, and split into channels by shifts.
template <bool first>
__attribute__((target("avx2,fma"))) void over_planar_avx2(float* p, size_t stride, const uint8_t* s, size_t n,
                                                          float opacity) {
  const __m256 k = _mm256_set1_ps(opacity);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 zero = _mm256_setzero_ps();
  const __m256i low = _mm256_set1_epi32(0xFF);
  float* const plane[4] = {p, p + stride, p + 2 * stride, p + 3 * stride};
  size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * j));
    __m256 sv[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      sv[c] = decode_u8_avx2(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(q, 8 * c), low)));
    const __m256 as = _mm256_mul_ps(k, decode_u8_avx2(_mm256_cvtepi32_ps(_mm256_srli_epi32(q, 24))));
    const __m256 draw = _mm256_cmp_ps(as, zero, _CMP_GT_OQ);
    if constexpr (first) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c)
        _mm256_storeu_ps(plane[c] + j, _mm256_and_ps(_mm256_div_ps(_mm256_mul_ps(as, sv[c]), as), draw));
      _mm256_storeu_ps(plane[3] + j, _mm256_and_ps(as, draw));
    } else {
      if (_mm256_testz_ps(draw, draw)) continue;
      const __m256 ab = _mm256_loadu_ps(plane[3] + j);
      const __m256 wb = _mm256_mul_ps(ab, _mm256_sub_ps(one, as));
      const __m256 ar = _mm256_add_ps(as, wb);
      const __m256 visible = _mm256_cmp_ps(ar, zero, _CMP_GT_OQ);
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        const __m256 dv = _mm256_loadu_ps(plane[c] + j);
        const __m256 r = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(as, sv[c]), _mm256_mul_ps(wb, dv)), ar);
        _mm256_storeu_ps(plane[c] + j, _mm256_blendv_ps(dv, _mm256_and_ps(r, visible), draw));
      }
      _mm256_storeu_ps(plane[3] + j, _mm256_blendv_ps(ab, _mm256_and_ps(ar, visible), draw));
    }
  }
  if constexpr (first) {
    normal_first_rgba8_planar_scalar(p + j, stride, s + 4 * j, n - j, opacity);
  } else {
    normal_over_rgba8_planar_scalar(p + j, stride, s + 4 * j, n - j, opacity);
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

// Sixteen pixels of a planar row per 512-bit vector, the steps of over_planar_avx2 with mask
// registers; the end of the row runs through the same steps with the lanes past it masked off.
template <bool first>
__attribute__((target("avx512f"))) void over_planar_avx512(float* p, size_t stride, const uint8_t* s, size_t n,
                                                           float opacity) {
  const __m512 k = _mm512_set1_ps(opacity);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 zero = _mm512_setzero_ps();
  const __m512i low = _mm512_set1_epi32(0xFF);
  float* const plane[4] = {p, p + stride, p + 2 * stride, p + 3 * stride};
  for (size_t j = 0; j < n; j += 16) {
    const __mmask16 live = n - j >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << (n - j)) - 1);
    // A plain load where the whole vector is inside the row: masked loads that miss the caches are
    // much slower.
    const __m512i q =
        live == 0xFFFF ? _mm512_loadu_si512(s + 4 * j) : _mm512_maskz_loadu_epi32(live, s + 4 * j);
    __m512 sv[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      sv[c] = decode_u8_avx512(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(q, 8 * c), low)));
    const __m512 as = _mm512_mul_ps(k, decode_u8_avx512(_mm512_cvtepi32_ps(_mm512_srli_epi32(q, 24))));
    const __mmask16 draw = _mm512_mask_cmp_ps_mask(live, as, zero, _CMP_GT_OQ);
    if constexpr (first) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c)
        _mm512_mask_storeu_ps(plane[c] + j, live, _mm512_maskz_div_ps(draw, _mm512_mul_ps(as, sv[c]), as));
      _mm512_mask_storeu_ps(plane[3] + j, live, _mm512_maskz_mov_ps(draw, as));
    } else {
      if (draw == 0) continue;
      const __m512 ab = _mm512_maskz_loadu_ps(draw, plane[3] + j);
      const __m512 wb = _mm512_mul_ps(ab, _mm512_sub_ps(one, as));
      const __m512 ar = _mm512_add_ps(as, wb);
      // Drawn pixels whose result alpha is not above 0 (zero or NaN) become transparent black.
      const __mmask16 clear = _mm512_mask_cmp_ps_mask(draw, ar, zero, _CMP_NGT_UQ);
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        const __m512 dv = _mm512_maskz_loadu_ps(draw, plane[c] + j);
        const __m512 r = _mm512_div_ps(_mm512_add_ps(_mm512_mul_ps(as, sv[c]), _mm512_mul_ps(wb, dv)), ar);
        _mm512_mask_storeu_ps(plane[c] + j, draw, _mm512_mask_mov_ps(r, clear, zero));
      }
      _mm512_mask_storeu_ps(plane[3] + j, draw, _mm512_mask_mov_ps(ar, clear, zero));
    }
  }
}

// Sixteen pixels from the four planes to four vectors of interleaved RGBA: pairs of channels
// interleaved, then pairs of pairs, then the 128-bit pixels put in order.
__attribute__((target("avx512f"))) inline void interleave16_avx512(const float* const plane[4], size_t j,
                                                                   __m512 (&o)[4]) {
  const __m512 r = _mm512_loadu_ps(plane[0] + j), g = _mm512_loadu_ps(plane[1] + j);
  const __m512 b = _mm512_loadu_ps(plane[2] + j), a = _mm512_loadu_ps(plane[3] + j);
  const __m512 rg0 = _mm512_unpacklo_ps(r, g), rg1 = _mm512_unpackhi_ps(r, g);
  const __m512 ba0 = _mm512_unpacklo_ps(b, a), ba1 = _mm512_unpackhi_ps(b, a);
  // Pixels 0, 4, 8, 12 / 1, 5, 9, 13 / 2, 6, 10, 14 / 3, 7, 11, 15, one per 128-bit lane.
  const __m512 p0 = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(rg0), _mm512_castps_pd(ba0)));
  const __m512 p1 = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(rg0), _mm512_castps_pd(ba0)));
  const __m512 p2 = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(rg1), _mm512_castps_pd(ba1)));
  const __m512 p3 = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(rg1), _mm512_castps_pd(ba1)));
  const __m512 v0 = _mm512_shuffle_f32x4(p0, p1, 0x44), v1 = _mm512_shuffle_f32x4(p2, p3, 0x44);
  const __m512 v2 = _mm512_shuffle_f32x4(p0, p1, 0xEE), v3 = _mm512_shuffle_f32x4(p2, p3, 0xEE);
  o[0] = _mm512_shuffle_f32x4(v0, v1, 0x88);
  o[1] = _mm512_shuffle_f32x4(v0, v1, 0xDD);
  o[2] = _mm512_shuffle_f32x4(v2, v3, 0x88);
  o[3] = _mm512_shuffle_f32x4(v2, v3, 0xDD);
}

// The pixels before `dst` reaches a 64-byte boundary and after the last whole group of 16 go out one by
// one; a `dst` not even on a float lane of 16 bytes takes plain stores throughout.
__attribute__((target("avx512f"))) void stream_planes_avx512(float* dst, const float* p, size_t stride, size_t n) {
  const float* const plane[4] = {p, p + stride, p + 2 * stride, p + 3 * stride};
  size_t j = 0;
  if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0) {
    while (j < n && (reinterpret_cast<uintptr_t>(dst + 4 * j) & 63) != 0) ++j;
    interleave_planes_scalar(dst, p, stride, j);
    for (; j + 16 <= n; j += 16) {
      __m512 o[4];
      interleave16_avx512(plane, j, o);
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) _mm512_stream_ps(dst + 4 * j + 16 * i, o[i]);
    }
  }
  interleave_planes_scalar(dst + 4 * j, p + j, stride, n - j);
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

void normal_over_rgba8_planar_scalar(float* p, size_t stride, const uint8_t* s, size_t n, float opacity) {
  const auto& lut = u8_table();
  for (size_t j = 0; j < n; ++j, s += 4) {
    float px[4] = {p[j], p[stride + j], p[2 * stride + j], p[3 * stride + j]};
    normal_over(px, Lane4{lut[s[0]], lut[s[1]], lut[s[2]], lut[s[3]]}, opacity);
    for (size_t c = 0; c < 4; ++c) p[c * stride + j] = px[c];
  }
}

void normal_first_rgba8_planar_scalar(float* p, size_t stride, const uint8_t* s, size_t n, float opacity) {
  for (size_t c = 0; c < 4; ++c) std::fill_n(p + c * stride, n, 0.0f);
  normal_over_rgba8_planar_scalar(p, stride, s, n, opacity);
}

void normal_over_planar_pixel(float* p, size_t stride, Lane4 s, size_t n, float opacity) {
  for (size_t j = 0; j < n; ++j) {
    float px[4] = {p[j], p[stride + j], p[2 * stride + j], p[3 * stride + j]};
    normal_over(px, s, opacity);
    for (size_t c = 0; c < 4; ++c) p[c * stride + j] = px[c];
  }
}

void interleave_planes_scalar(float* dst, const float* p, size_t stride, size_t n) {
  for (size_t j = 0; j < n; ++j)
    for (size_t c = 0; c < 4; ++c) dst[4 * j + c] = p[c * stride + j];
}

void normal_over_rgba8_planar(float* p, size_t stride, const uint8_t* s, size_t n, float opacity,
                              VectorLevel level) {
  level = std::min(level, best_vector_level());
  if (level == VectorLevel::Avx512) {
    over_planar_avx512<false>(p, stride, s, n, opacity);
  } else if (level == VectorLevel::Avx2) {
    over_planar_avx2<false>(p, stride, s, n, opacity);
  } else {
    normal_over_rgba8_planar_scalar(p, stride, s, n, opacity);
  }
}

void normal_first_rgba8_planar(float* p, size_t stride, const uint8_t* s, size_t n, float opacity,
                               VectorLevel level) {
  level = std::min(level, best_vector_level());
  // As normal_first_rgba8: the vector rows take the result alpha over transparency to be as itself.
  if (std::isinf(opacity)) level = VectorLevel::Scalar;
  if (level == VectorLevel::Avx512) {
    over_planar_avx512<true>(p, stride, s, n, opacity);
  } else if (level == VectorLevel::Avx2) {
    over_planar_avx2<true>(p, stride, s, n, opacity);
  } else {
    normal_first_rgba8_planar_scalar(p, stride, s, n, opacity);
  }
}

void stream_planes(float* dst, const float* p, size_t stride, size_t n, VectorLevel level) {
  if (std::min(level, best_vector_level()) == VectorLevel::Avx512) {
    stream_planes_avx512(dst, p, stride, n);
    return;
  }
  // Pixel by pixel through a 16-byte vector, streamed where `dst` is on a 16-byte boundary.
  if ((reinterpret_cast<uintptr_t>(dst) & 15) != 0) {
    interleave_planes_scalar(dst, p, stride, n);
    return;
  }
  for (size_t j = 0; j < n; ++j)
    _mm_stream_ps(dst + 4 * j, _mm_setr_ps(p[j], p[stride + j], p[2 * stride + j], p[3 * stride + j]));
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
