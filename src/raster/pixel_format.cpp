/*
 * Converts normalised f32 samples to stored U8, U16 or F32 bytes and back, and builds the debug
 * text of a format. The one-sample functions assemble and split samples byte by byte, low byte
 * first, so the stored layout does not depend on the host's byte order. The run functions produce
 * the same bytes for long stretches: a vector kernel takes whole blocks, and a shared index hands
 * the remainder to a narrower kernel and finally to a scalar loop. No state is kept between calls.
 */
#include "raster/pixel_format.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/fault.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::raster {

std::string_view color_mode_name(ColorMode mode) {
  static constexpr std::string_view kNames[] = {"Bitmap", "Grayscale", "Indexed",      "Rgb",
                                                "Cmyk",   "Lab",       "Multichannel", "Duotone"};
  const auto i = static_cast<uint8_t>(mode);
  // A value outside the enumerators reads as the default mode of PixelFormat instead of indexing
  // past the table.
  return i < 8 ? kNames[i] : "Rgb";
}

std::string_view sample_type_name(SampleType sample) {
  static constexpr std::string_view kNames[] = {"U8", "U16", "F32"};
  const auto i = static_cast<uint8_t>(sample);
  return i < 3 ? kNames[i] : "U8";
}

std::string pixel_format_text(PixelFormat format, bool pretty) {
  const std::string mode(color_mode_name(format.mode)), sample(sample_type_name(format.sample));
  const char* alpha = format.alpha ? "true" : "false";
  if (pretty)
    return "PixelFormat {\n    mode: " + mode + ",\n    sample: " + sample + ",\n    alpha: " + alpha + ",\n}";
  return "PixelFormat { mode: " + mode + ", sample: " + sample + ", alpha: " + alpha + " }";
}


void encode_samples(PixelFormat format, std::span<const float> values, std::span<uint8_t> out) {
  const size_t n = std::min(values.size(), samples_per_pixel(format));
  const size_t b = bytes_per_sample(format.sample);
  // One check covers the whole pixel, as the loops below index without bounds. RGBA in U16 has n =
  // 4 and b = 2, so `out` needs 8 bytes.
  QV_ASSERT(n * b <= out.size(), "index out of range");
  uint8_t* p = out.data();
  switch (format.sample) {
    case SampleType::U8:
      for (size_t i = 0; i < n; ++i) p[i] = encode_u8(values[i]);
      break;
    case SampleType::U16:
      for (size_t i = 0; i < n; ++i) {
        uint16_t q = encode_u16(values[i]);
        // Low byte first: 0x1234 is stored as 0x34, 0x12.
        p[2 * i] = static_cast<uint8_t>(q);
        p[2 * i + 1] = static_cast<uint8_t>(q >> 8);
      }
      break;
    case SampleType::F32:
      for (size_t i = 0; i < n; ++i) {
        uint32_t bits = std::bit_cast<uint32_t>(values[i]);
        for (int k = 0; k < 4; ++k) p[4 * i + k] = static_cast<uint8_t>(bits >> (8 * k));
      }
      break;
  }
}

float decode_sample(std::span<const uint8_t> bytes, SampleType sample, size_t index) {
  const size_t b = bytes_per_sample(sample);
  // The division rounds down, so a trailing partial sample cannot be read: 7 bytes of U16 hold 3
  // samples and index 2 is the last. Comparing the index itself also avoids overflow in index * b.
  QV_ASSERT(index < bytes.size() / b, "index out of range");
  const uint8_t* p = bytes.data() + index * b;
  switch (sample) {
    case SampleType::U8:
      return decode_u8(p[0]);
    case SampleType::U16:
      return decode_u16(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case SampleType::F32:
      // Each byte is widened to uint32_t before its shift; a plain uint8_t would promote to signed
      // int, and a top byte of 128 or more would be shifted into the sign bit.
      return std::bit_cast<float>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                  uint32_t{p[3]} << 24);
  }
  return 0.0f;
}

}  // namespace qv::raster

// Run converters. The SSE2 blocks (every x86-64 CPU has SSE2) and the scalar loops must agree with the
// one-sample rules bit for bit, which the tests check over every level and the special values:
// - decode is the same single-precision division, exact in vector form too;
// - encode maps NaN and values <= 0 to 0 with `c > 0 ? c : 0` (max(c, 0) returns 0 for NaN), clamps
//   to 1, then does the same two f32 operations; the sum lies in [0.5, max + 0.5], so truncation
//   through int32 is always in range and never exceeds the maximum level.
namespace qv::raster {

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Going through int32 matches the vector conversion: 0.5 becomes 127.5, then 128.0, and stores
// 128.
inline uint8_t encode_u8_fast(float v) {
  float c = v > 0.0f ? v : 0.0f;
  c = c < 1.0f ? c : 1.0f;
  c = c * 255.0f;
  c = c + 0.5f;
  return static_cast<uint8_t>(static_cast<int32_t>(c));
}

inline uint16_t encode_u16_fast(float v) {
  float c = v > 0.0f ? v : 0.0f;
  c = c < 1.0f ? c : 1.0f;
  c = c * 65535.0f;
  c = c + 0.5f;
  return static_cast<uint16_t>(static_cast<int32_t>(c));
}

#if defined(__SSE2__)
inline __m128i quantise4(const float* in, __m128 scale) {
  // Operand order matters: _mm_max_ps returns its second operand when either is NaN. With the two
  // swapped, NaN would pass through here, become 1 in the min below and store the maximum level.
  __m128 c = _mm_max_ps(_mm_loadu_ps(in), _mm_setzero_ps());  // NaN -> 0
  c = _mm_min_ps(c, _mm_set1_ps(1.0f));
  c = _mm_mul_ps(c, scale);
  c = _mm_add_ps(c, _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(c);
}

// 16 samples per call.
inline void encode_u8_block(const float* in, uint8_t* out) {
  const __m128 s = _mm_set1_ps(255.0f);
  // Both packs saturate, but levels of 0..255 fit the signed 16-bit and unsigned 8-bit ranges, so
  // no value is altered.
  const __m128i a = _mm_packs_epi32(quantise4(in, s), quantise4(in + 4, s));
  const __m128i b = _mm_packs_epi32(quantise4(in + 8, s), quantise4(in + 12, s));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}

// 8 samples per call, stored little-endian (x86 is).
inline void encode_u16_block(const float* in, uint8_t* out) {
  const __m128 s = _mm_set1_ps(65535.0f);
  const __m128i bias32 = _mm_set1_epi32(32768);
  // SSE2 has no unsigned 32->16 pack: shift into the signed range, pack, shift back.
  const __m128i lo = _mm_sub_epi32(quantise4(in, s), bias32);
  const __m128i hi = _mm_sub_epi32(quantise4(in + 4, s), bias32);
  // Level 65535 becomes 32767, packs unchanged and flips to 0xFFFF; level 0 becomes -32768 and
  // flips back to 0. Without the bias, the signed pack would clamp every level above 32767.
  const __m128i packed = _mm_xor_si128(_mm_packs_epi32(lo, hi), _mm_set1_epi16(static_cast<short>(0x8000)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

// Levels up to 65535 are exact in f32, so the division is the only step that rounds, as in the
// scalar decode.
inline void store_div4(float* out, __m128i q, __m128 d) { _mm_storeu_ps(out, _mm_div_ps(_mm_cvtepi32_ps(q), d)); }

inline void decode_u8_block(const uint8_t* in, float* out) {
  const __m128 d = _mm_set1_ps(255.0f);
  const __m128i z = _mm_setzero_si128();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // Interleaving with zero bytes widens each sample without sign extension; taking low halves
  // before high ones keeps the samples in order.
  const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
  store_div4(out, _mm_unpacklo_epi16(lo, z), d);
  store_div4(out + 4, _mm_unpackhi_epi16(lo, z), d);
  store_div4(out + 8, _mm_unpacklo_epi16(hi, z), d);
  store_div4(out + 12, _mm_unpackhi_epi16(hi, z), d);
}

inline void decode_u16_block(const uint8_t* in, float* out) {
  const __m128 d = _mm_set1_ps(65535.0f);
  const __m128i z = _mm_setzero_si128();
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  store_div4(out, _mm_unpacklo_epi16(v, z), d);
  store_div4(out + 4, _mm_unpackhi_epi16(v, z), d);
}
#endif

#if defined(__x86_64__)
// The same quantisation on eight samples; the packs work within 128-bit halves, so a final permute
// puts the samples back in order.
[[gnu::target("avx2")]] inline __m256i quantise8(const float* in, __m256 scale) {
  __m256 c = _mm256_max_ps(_mm256_loadu_ps(in), _mm256_setzero_ps());  // NaN -> 0
  c = _mm256_min_ps(c, _mm256_set1_ps(1.0f));
  c = _mm256_mul_ps(c, scale);
  c = _mm256_add_ps(c, _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(c);
}

[[gnu::target("avx2")]] inline void store_block(uint8_t* out, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

// Encodes whole blocks only and returns how many samples it finished, which is 0 for F32; the
// caller encodes the rest. The processor must have AVX2, whatever the build flags are.
[[gnu::target("avx2")]] size_t encode_run_avx2(SampleType sample, const float* in, uint8_t* out, size_t count) {
  size_t i = 0;
  if (sample == SampleType::U8) {
    const __m256 s = _mm256_set1_ps(255.0f);
    // After both packs the 4-byte groups hold samples 0-3, 8-11, 16-19, 24-27, then 4-7, 12-15,
    // 20-23, 28-31; this order interleaves the two halves back into sequence.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 32 <= count; i += 32) {
      const __m256i a = _mm256_packs_epi32(quantise8(in + i, s), quantise8(in + i + 8, s));
      const __m256i b = _mm256_packs_epi32(quantise8(in + i + 16, s), quantise8(in + i + 24, s));
      store_block(out + i, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
    }
  } else if (sample == SampleType::U16) {
    const __m256 s = _mm256_set1_ps(65535.0f);
    for (; i + 16 <= count; i += 16) {
      const __m256i q = _mm256_packus_epi32(quantise8(in + i, s), quantise8(in + i + 8, s));
      // 0xD8 picks quadwords 0, 2, 1, 3, undoing the per-half interleaving of the pack.
      store_block(out + 2 * i, _mm256_permute4x64_epi64(q, 0xD8));
    }
  }
  return i;
}
#endif

}  // namespace

void decode_run(SampleType sample, const uint8_t* in, float* out, size_t count) {
  size_t i = 0;
  switch (sample) {
    case SampleType::U8:
#if defined(__SSE2__)
      // For 37 samples, two blocks take 32 and the scalar loop takes the last 5.
      for (; i + 16 <= count; i += 16) decode_u8_block(in + i, out + i);
#endif
      for (; i < count; ++i) out[i] = decode_u8(in[i]);
      return;
    case SampleType::U16:
#if defined(__SSE2__)
      for (; i + 8 <= count; i += 8) decode_u16_block(in + 2 * i, out + i);
#endif
      for (; i < count; ++i) out[i] = decode_u16(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
      return;
    case SampleType::F32:
      if constexpr (kLittleEndian) {
        // memcpy needs valid pointers even for zero bytes, so an empty run skips it.
        if (count) std::memcpy(out, in, count * 4);
      } else {
        for (; i < count; ++i) out[i] = decode_sample({in, count * 4}, sample, i);
      }
      return;
  }
}

void encode_run(SampleType sample, const float* in, uint8_t* out, size_t count, VectorLevel level) {
  size_t i = 0;
#if defined(__x86_64__)
  // Both the caller's cap and the processor must allow AVX2. F32 is left out because it is copied,
  // not quantised.
  if (level >= VectorLevel::Avx2 && best_vector_level() >= VectorLevel::Avx2 && sample != SampleType::F32) {
    i = encode_run_avx2(sample, in, out, count);
    if (i == count) return;
  }
#else
  (void)level;
#endif
  switch (sample) {
    case SampleType::U8:
#if defined(__SSE2__)
      // Continues where AVX2 stopped: of 60 samples it took 32, this loop takes 16 and the scalar
      // loop 12.
      for (; i + 16 <= count; i += 16) encode_u8_block(in + i, out + i);
#endif
      for (; i < count; ++i) out[i] = encode_u8_fast(in[i]);
      return;
    case SampleType::U16:
#if defined(__SSE2__)
      for (; i + 8 <= count; i += 8) encode_u16_block(in + i, out + 2 * i);
#endif
      for (; i < count; ++i) {
        const uint16_t q = encode_u16_fast(in[i]);
        out[2 * i] = static_cast<uint8_t>(q);
        out[2 * i + 1] = static_cast<uint8_t>(q >> 8);
      }
      return;
    case SampleType::F32:
      if constexpr (kLittleEndian) {
        if (count) std::memcpy(out, in, count * 4);
      } else {
        // Grayscale without alpha has one sample per pixel, so each call writes exactly one float.
        for (; i < count; ++i) encode_samples({ColorMode::Grayscale, SampleType::F32, false}, {in + i, 1}, {out + 4 * i, 4});
      }
      return;
  }
}

std::vector<uint16_t> widen_8_to_16(std::span<const uint8_t> bytes) {
  std::vector<uint16_t> out(bytes.size());
  // 65535 is 255 x 257, so the normalised value is kept: 128 becomes 32896 (0x8080), and 128/255
  // equals 32896/65535.
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<uint16_t>(bytes[i] * 257u);
  return out;
}

}  // namespace qv::raster
