#include "ui/canvas/render/pack.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "codecs/image/convert.hpp"
#include "raster/vector_level.hpp"

namespace qv::ui {

std::string_view canvas_format_name(CanvasFormat format) {
  return format == CanvasFormat::Rgba16Float ? "Rgba16Float" : "Rgba8Unorm";
}

namespace {

// NaN fails every comparison: max/min written so that it lands on the lower bound.
inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
inline float nonneg(float v) { return v > 0.0f ? v : 0.0f; }

void pack8(const float* src, uint8_t* dst, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels a step, one per register, in the scalar loop's order of operations (so the same
  // bytes): MAXPS gives its second operand for a NaN, so max(v, 0) sends NaN to 0 like clamp01.
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const __m128 alpha_lane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  auto pixel = [&](const float* p) {
    const __m128 v = _mm_loadu_ps(p);
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), zero), one);
    const __m128 c = _mm_min_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, zero), one), a), k255), half), k255);
    const __m128 al = _mm_add_ps(_mm_mul_ps(a, k255), half);
    return _mm_cvttps_epi32(_mm_or_ps(_mm_andnot_ps(alpha_lane, c), _mm_and_ps(alpha_lane, al)));
  };
  for (; i + 4 <= n; i += 4, src += 16, dst += 16) {
    const __m128i lo = _mm_packs_epi32(pixel(src), pixel(src + 4));
    const __m128i hi = _mm_packs_epi32(pixel(src + 8), pixel(src + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i, src += 4, dst += 4) {
    const float a = clamp01(src[3]);
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(std::min(255.0f, clamp01(src[c]) * a * 255.0f + 0.5f));
    dst[3] = static_cast<uint8_t>(a * 255.0f + 0.5f);
  }
}

#if defined(__SSE2__)
// Two pixels a step with the processor's half-float conversion (nearest, ties to even, as the scalar
// loop's): NaN colours go to 0 before the multiply (MAXPS gives its second operand), an infinite
// colour under zero alpha (NaN after it) is masked to 0, and the rest is held at 65504.
__attribute__((target("f16c"))) inline __m128i half_pixel(const float* p) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), top = _mm_set1_ps(65504.0f);
  const __m128 alpha_lane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  const __m128 v = _mm_loadu_ps(p);
  const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), zero), one);
  __m128 c = _mm_mul_ps(_mm_max_ps(v, zero), a);
  c = _mm_min_ps(_mm_and_ps(c, _mm_cmpord_ps(c, c)), top);
  return _mm_cvtps_ph(_mm_or_ps(_mm_andnot_ps(alpha_lane, c), _mm_and_ps(alpha_lane, a)), _MM_FROUND_TO_NEAREST_INT);
}

__attribute__((target("f16c"))) size_t pack16_f16c(const float* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 2 <= n; i += 2, src += 8, dst += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi64(half_pixel(src), half_pixel(src + 4)));
  return i;
}
#endif

void pack16(const float* src, uint8_t* dst, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Every processor with AVX2 has the half-float conversions (they came before it).
  static const bool f16c = raster::best_vector_level() != raster::VectorLevel::Scalar;
  if (f16c) {
    i = pack16_f16c(src, dst, n);
    src += i * 4;
    dst += i * 8;
  }
#endif
  for (; i < n; ++i, src += 4, dst += 8) {
    const float a = clamp01(src[3]);
    const uint16_t h[4] = {canvas_half(nonneg(src[0]) * a), canvas_half(nonneg(src[1]) * a),
                           canvas_half(nonneg(src[2]) * a), canvas_half(a)};
    for (int c = 0; c < 4; ++c) {  // little-endian halves whatever the host
      dst[2 * c] = static_cast<uint8_t>(h[c] & 0xff);
      dst[2 * c + 1] = static_cast<uint8_t>(h[c] >> 8);
    }
  }
}

}  // namespace

uint16_t canvas_half(float v) {
  if (std::isnan(v)) return 0;
  return codecs::float_to_half(std::clamp(v, -65504.0f, 65504.0f));
}

void pack_canvas_pixels(CanvasFormat format, std::span<const float> pixels, std::vector<uint8_t>& out) {
  const size_t n = pixels.size() / 4;
  const size_t bpp = canvas_bytes_per_pixel(format);
  out.clear();
  out.resize(n * bpp);
  auto run = [&](size_t begin, size_t end) {
    if (format == CanvasFormat::Rgba16Float)
      pack16(pixels.data() + begin * 4, out.data() + begin * bpp, end - begin);
    else
      pack8(pixels.data() + begin * 4, out.data() + begin * bpp, end - begin);
  };
  if (n <= kPackSerialPixels) {
    run(0, n);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384),
                    [&](const tbb::blocked_range<size_t>& r) { run(r.begin(), r.end()); });
}

}  // namespace qv::ui
