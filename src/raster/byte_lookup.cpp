// Byte-table lookups over RGBA8 runs: a scalar loop, an AVX2 loop of table gathers and an AVX-512 loop
// of byte permutes over the table split into one 256-byte plane per channel.
#include "raster/byte_lookup.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>

namespace qv::raster {

size_t lookup_rgb_run_scalar(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row) {
  size_t i = 0;
  for (; i < count; ++i, px += 4) {
    if (px[3] != alpha) break;
    px[0] = row[4 * size_t{px[0]}];
    px[1] = row[4 * size_t{px[1]} + 1];
    px[2] = row[4 * size_t{px[2]} + 2];
    px[3] = row[3];
  }
  return i;
}

#if defined(__x86_64__)
namespace {

// Eight pixels per vector: one gather of table words per channel, the channel's byte kept from each.
__attribute__((target("avx2"))) size_t lookup_avx2(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row) {
  const int* words = reinterpret_cast<const int*>(row);
  const __m256i alpha_bits = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i want = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{alpha} << 24));
  const __m256i alpha_out = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{row[3]} << 24));
  const __m256i low = _mm256_set1_epi32(0xFF);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 4 * i));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(v, alpha_bits), want)) != -1) break;
    const __m256i c0 = _mm256_i32gather_epi32(words, _mm256_and_si256(v, low), 4);
    const __m256i c1 = _mm256_i32gather_epi32(words, _mm256_and_si256(_mm256_srli_epi32(v, 8), low), 4);
    const __m256i c2 = _mm256_i32gather_epi32(words, _mm256_and_si256(_mm256_srli_epi32(v, 16), low), 4);
    const __m256i out = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(c0, low), _mm256_and_si256(c1, _mm256_slli_epi32(low, 8))),
        _mm256_or_si256(_mm256_and_si256(c2, _mm256_slli_epi32(low, 16)), alpha_out));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + 4 * i), out);
  }
  return i + lookup_rgb_run_scalar(px + 4 * i, count - i, alpha, row);
}

// gcc 12's AVX-512 conversion intrinsics pass an undefined vector as the unused merge source, which its
// uninitialised-value analysis reports once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The bytes of `plane` (256 bytes in four registers) at the 64 byte indices of `v`; `high` holds the
// indices' top bits.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i look_up_plane(const __m512i* plane, __m512i v,
                                                                                    __mmask64 high) {
  return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(plane[0], v, plane[1]),
                                _mm512_permutex2var_epi8(plane[2], v, plane[3]));
}

// Sixteen pixels per vector: each channel's 256-byte plane sits in four registers, and two two-table
// byte permutes (indices below and from 128) with a select on the index's top bit look up all 64 bytes.
// Splitting the table costs about as much as a few dozen pixels, so runs are checked first.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t lookup_avx512(uint8_t* px, size_t count,
                                                                            uint8_t alpha, const uint8_t* row) {
  const __m512i alpha_bits = _mm512_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m512i want = _mm512_set1_epi32(static_cast<int32_t>(uint32_t{alpha} << 24));
  constexpr size_t kMinRun = 64;
  if (count < kMinRun) return lookup_rgb_run_scalar(px, count, alpha, row);
  for (size_t i = 0; i < kMinRun; i += 16) {
    const __m512i v = _mm512_loadu_si512(px + 4 * i);
    if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(v, alpha_bits), want) != 0)
      return lookup_rgb_run_scalar(px, count, alpha, row);
  }
  alignas(64) uint8_t planes[3][256];
  for (int j = 0; j < 16; ++j) {
    const __m512i words = _mm512_loadu_si512(row + 64 * j);
    for (int k = 0; k < 3; ++k)
      _mm_store_si128(reinterpret_cast<__m128i*>(&planes[k][16 * j]),
                      _mm512_cvtepi32_epi8(_mm512_srli_epi32(words, 8 * k)));
  }
  __m512i t[3][4];
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j) t[k][j] = _mm512_load_si512(&planes[k][64 * j]);
  const __m512i alpha_out = _mm512_set1_epi32(static_cast<int32_t>(uint32_t{row[3]} << 24));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i v = _mm512_loadu_si512(px + 4 * i);
    if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(v, alpha_bits), want) != 0) break;
    const __mmask64 high = _mm512_movepi8_mask(v);
    __m512i out = _mm512_mask_mov_epi8(alpha_out, 0x1111111111111111ull, look_up_plane(t[0], v, high));
    out = _mm512_mask_mov_epi8(out, 0x2222222222222222ull, look_up_plane(t[1], v, high));
    out = _mm512_mask_mov_epi8(out, 0x4444444444444444ull, look_up_plane(t[2], v, high));
    _mm512_storeu_si512(px + 4 * i, out);
  }
  return i + lookup_rgb_run_scalar(px + 4 * i, count - i, alpha, row);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool have_byte_permutes() {
  static const bool yes = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return yes;
}

}  // namespace
#endif

size_t lookup_rgb_run(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row, VectorLevel level) {
#if defined(__x86_64__)
  level = std::min(level, best_vector_level());
  if (level == VectorLevel::Avx512 && have_byte_permutes()) return lookup_avx512(px, count, alpha, row);
  if (level >= VectorLevel::Avx2) return lookup_avx2(px, count, alpha, row);
#else
  (void)level;
#endif
  return lookup_rgb_run_scalar(px, count, alpha, row);
}

}  // namespace qv::raster
