// Dodge, burn, sponge, and the blur and sharpen of one rectangle.
#include "algo/retouch_kernels.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::algo {

namespace {

// out[v] = sum over k of base[k * stride + v] x w[k], the taps added in order from 0 (no fused
// multiply-adds), so that every vector width gives the bits of the scalar loop. The wide loops keep
// the sums in registers across all taps and store each output once.
void weighted_rows_scalar(const float* base, size_t stride, const float* w, size_t taps, float* out, size_t v,
                          size_t n) {
  // Starts at v, not 0, so it can finish what a wide loop left over; with v = 0 it does the whole
  // row alone.
  for (; v < n; ++v) {
    float acc = 0.0f;
    for (size_t k = 0; k < taps; ++k) acc += base[k * stride + v] * w[k];
    out[v] = acc;
  }
}

#if defined(__x86_64__)
// Returns how many outputs it has written, a multiple of 8, and leaves fewer than 8 to the caller:
// for n = 77 the first loop covers 0..63, the second 64..71, and it returns 72. The target
// attribute allows AVX2 code in this one function, so it may be called only on a CPU that has
// AVX2.
[[gnu::target("avx2")]] size_t weighted_rows_avx2(const float* base, size_t stride, const float* w, size_t taps,
                                                  float* out, size_t n) {
  size_t v = 0;
  for (; v + 32 <= n; v += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (size_t k = 0; k < taps; ++k) {
      const float* b = base + k * stride + v;
      const __m256 wk = _mm256_set1_ps(w[k]);
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(b), wk));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(b + 8), wk));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_loadu_ps(b + 16), wk));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_loadu_ps(b + 24), wk));
    }
    _mm256_storeu_ps(out + v, a0);
    _mm256_storeu_ps(out + v + 8, a1);
    _mm256_storeu_ps(out + v + 16, a2);
    _mm256_storeu_ps(out + v + 24, a3);
  }
  for (; v + 8 <= n; v += 8) {
    __m256 a = _mm256_setzero_ps();
    for (size_t k = 0; k < taps; ++k)
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(base + k * stride + v), _mm256_set1_ps(w[k])));
    _mm256_storeu_ps(out + v, a);
  }
  return v;
}

// The same scheme with 16 lanes: for n = 77 it returns 64 and 13 outputs remain. It needs a CPU
// with AVX-512F.
[[gnu::target("avx512f")]] size_t weighted_rows_avx512(const float* base, size_t stride, const float* w, size_t taps,
                                                      float* out, size_t n) {
  size_t v = 0;
  for (; v + 64 <= n; v += 64) {
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (size_t k = 0; k < taps; ++k) {
      const float* b = base + k * stride + v;
      const __m512 wk = _mm512_set1_ps(w[k]);
      a0 = _mm512_add_ps(a0, _mm512_mul_ps(_mm512_loadu_ps(b), wk));
      a1 = _mm512_add_ps(a1, _mm512_mul_ps(_mm512_loadu_ps(b + 16), wk));
      a2 = _mm512_add_ps(a2, _mm512_mul_ps(_mm512_loadu_ps(b + 32), wk));
      a3 = _mm512_add_ps(a3, _mm512_mul_ps(_mm512_loadu_ps(b + 48), wk));
    }
    _mm512_storeu_ps(out + v, a0);
    _mm512_storeu_ps(out + v + 16, a1);
    _mm512_storeu_ps(out + v + 32, a2);
    _mm512_storeu_ps(out + v + 48, a3);
  }
  for (; v + 16 <= n; v += 16) {
    __m512 a = _mm512_setzero_ps();
    for (size_t k = 0; k < taps; ++k)
      a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_loadu_ps(base + k * stride + v), _mm512_set1_ps(w[k])));
    _mm512_storeu_ps(out + v, a);
  }
  return v;
}
#endif

// Runs the loop for the given level, then lets the scalar loop finish from the output it reached.
// The level is taken as it comes, so the caller must already have limited it to what the CPU
// supports.
void weighted_rows(raster::VectorLevel level, const float* base, size_t stride, const float* w, size_t taps,
                   float* out, size_t n) {
  size_t v = 0;
#if defined(__x86_64__)
  if (level == raster::VectorLevel::Avx512)
    v = weighted_rows_avx512(base, stride, w, taps, out, n);
  else if (level == raster::VectorLevel::Avx2)
    v = weighted_rows_avx2(base, stride, w, taps, out, n);
#else
  (void)level;
#endif
  weighted_rows_scalar(base, stride, w, taps, out, v, n);
}

// The weights add up to 1, so a grey has its own value as luma, and scaling a colour's distance
// from its luma leaves the luma unchanged.
float luma(const Rgb3& c) {
  return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// Pulls the colour towards grey of luma t until it fits 0..1, keeping the hue.
Rgb3 fit_into_range(float t, Rgb3 c) {
  // NaN channels are left out of the range. If all three are NaN, lo and hi stay infinite, neither
  // test below holds and f stays 1.
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (float v : c) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // f is the smaller of the two scales that bring the highest channel down to 1 and the lowest up
  // to 0. With t = 0.5 and a highest channel of 1.5, f = 0.5 / 1.0 = 0.5, which puts that channel
  // at exactly 1. Both scales need t within 0..1, which the callers ensure by clamping it.
  float f = 1.0f;
  if (hi > 1.0f && hi - t > 1e-9f && (1.0f - t) / (hi - t) < 1.0f) f = (1.0f - t) / (hi - t);
  if (lo < 0.0f && t - lo > 1e-9f) {
    const float v = t / (t - lo);
    if (!std::isnan(v) && v <= f) f = v;
  }
  for (float& v : c) v = t + (v - t) * f;
  return c;
}

}  // namespace

Rgb3 dodge_burn_pixel(const Rgb3& color, float strength, ToneRange range, bool burn, bool protect_tones) {
  // Written as a negated comparison so that a NaN strength also returns the colour untouched.
  if (!(strength > 0.0f)) return color;
  const float d = std::min(strength, 1.0f);
  // Exponent for the midtone curve, used on values in 0..1: burning gives 1..2, which darkens, and
  // dodging 0.5..1, which lightens. At full strength 0.25 becomes 0.0625 or 0.5.
  const float g = burn ? 1.0f + d : 1.0f / (1.0f + d);
  if (protect_tones) {
    const float l = luma(color);
    // m is the luma without its negative part and may exceed 1; o is also capped at 1, so that the
    // weights and the powers stay in 0..1.
    const float m = std::max(l, 0.0f), o = std::min(m, 1.0f);
    float nl;
    switch (range) {
      case ToneRange::Highlights: {
        // The weight grows with the square of the brightness. At d = 1 and a luma of 0.5 it is
        // 0.25, so burning gives 0.375 and dodging 0.625. The factor 1 - o stops dodging from
        // raising a luma that is already 1.
        const float w = d * o * o;
        nl = burn ? m - w * m : m + (1.0f - o) * w;
        break;
      }
      case ToneRange::Shadows: {
        // The mirror image of the highlight weight, strongest at black: at d = 1 a luma of 0.2 has
        // weight 0.64 and is dodged to 0.712 or burned to 0.072.
        const float w = d * (1.0f - o) * (1.0f - o);
        nl = burn ? m - w * m : m + (1.0f - o) * w;
        break;
      }
      default:
        // The bell 4m(1 - m) is 1 at mid grey and 0 at black and white. Above 1 it would turn
        // negative, so the clamp makes it 0 and brighter values pass unchanged.
        nl = m + (std::pow(o, g) - m) * std::clamp(4.0f * m * (1.0f - m), 0.0f, 1.0f);
    }
    Rgb3 c = color;
    // Scaling all channels by one factor keeps their ratios and moves the luma to nl. At or near
    // zero luma that quotient is unusable, so the result is a plain grey of nl.
    if (l > 1e-6f) {
      for (float& v : c) v *= nl / l;
    } else {
      c = {nl, nl, nl};
    }
    return fit_into_range(std::clamp(nl, 0.0f, 1.0f), c);
  }
  // Without tone protection the same three curves run on each channel separately, so the hue can
  // shift. Negative channels are raised to 0, but nothing is pulled back below 1 at the end.
  Rgb3 c;
  for (int k = 0; k < 3; ++k) {
    const float v = std::max(color[k], 0.0f), u = std::min(v, 1.0f);
    switch (range) {
      case ToneRange::Shadows:
        c[k] = burn ? v - d * (1.0f - u) * (1.0f - u) * v : v + d * (1.0f - u) * (1.0f - u) * (1.0f - u);
        break;
      case ToneRange::Highlights:
        c[k] = burn ? v - u * u * d * v : v + (1.0f - u) * u * u * d;
        break;
      default:
        c[k] = v + (std::pow(u, g) - v) * std::clamp(4.0f * v * (1.0f - v), 0.0f, 1.0f);
    }
  }
  return c;
}

Rgb3 sponge_pixel(const Rgb3& color, float strength, bool saturate, bool vibrance) {
  const float x = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
  if (!(x > 0.0f)) return color;
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (float v : color) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Saturation as the spread of the channels relative to the largest; near black it counts as 0,
  // which avoids dividing by almost nothing.
  const float s = hi > 1e-6f ? std::clamp((hi - lo) / hi, 0.0f, 1.0f) : 0.0f;
  // k scales each channel's distance from the luma. For x = 0.5 and s = 0.8, saturating gives 1.5,
  // or 1.1 with vibrance; desaturating gives 0.5, or 0.575 with vibrance.
  const float k = saturate ? (vibrance ? 1.0f + x * (1.0f - s) : 1.0f + x)
                           : (vibrance ? 1.0f - x * (0.75f * s + 0.25f) : 1.0f - x);
  const float l = luma(color);
  Rgb3 c;
  for (int i = 0; i < 3; ++i) c[i] = l + (color[i] - l) * k;
  return fit_into_range(std::clamp(l, 0.0f, 1.0f), c);
}

// Builds a normalised kernel, filters horizontally into an intermediate buffer that has extra rows
// above and below the rectangle, then filters that vertically. Neighbours are clamped to the
// region, but the rectangle is not, so it must lie inside.
std::vector<float> blur_region(std::span<const float> pixels, uint32_t width, uint32_t height,
                               uint32_t channels, std::optional<uint32_t> alpha_index, const geom::Rect& rect,
                               float sigma, raster::VectorLevel level) {
  if (rect.empty()) return {};
  // Three sigmas either side, at least one pixel: sigma 1 gives radius 3 and 7 taps. NaN counts as
  // 0, and clamping before the cast keeps the conversion to int32_t defined.
  const double r3 = std::ceil(3.0 * double{sigma});
  const int32_t radius =
      std::max(std::isnan(r3) ? 0 : static_cast<int32_t>(std::clamp(r3, -2147483648.0, 2147483647.0)), 1);
  std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
  float sum = 0;
  // The lower bound avoids dividing by zero. At sigma 0 the side weights underflow to 0 and the
  // centre stays 1, so the blur changes nothing.
  const float denom = std::max(2.0f * sigma * sigma, 1e-6f);
  for (int32_t i = -radius; i <= radius; ++i)
    sum += kernel[size_t(i + radius)] = std::exp(-float(i) * float(i) / denom);
  for (float& k : kernel) k /= sum;
  const size_t rw = static_cast<size_t>(rect.width()), rh = static_cast<size_t>(rect.height());
  const size_t ch = channels, taps = kernel.size();
  const bool premul = alpha_index.has_value();
  const uint32_t ai = alpha_index.value_or(0);
  // One source row at a time, edge-clamped to rw + 2R pixels and premultiplied, then the horizontal taps
  // into the intermediate row; the vertical pass adds whole weighted rows.
  const size_t padded = rw + 2 * static_cast<size_t>(radius);
  // Intermediate row j belongs to source row y0 - radius + j, so the vertical taps find their
  // neighbours above and below the rectangle.
  const size_t rows = rh + 2 * static_cast<size_t>(radius);
  // Every element of both buffers is written by one weighted sum; the intermediate one is left unzeroed.
  std::unique_ptr<float[]> mid_buffer(new float[rows * rw * ch]);
  float* const mid_data = mid_buffer.get();
  // The default argument asks for AVX-512 on any machine; this lowers it to what the CPU can run.
  const raster::VectorLevel use = std::min(level, raster::best_vector_level());
  // Large dabs split their rows over the pool; every row is computed the same way either way.
  auto rows_of = [&](size_t count, const auto& body) {
    // Below 65536 pixels, for example 256 x 256, the body runs on the calling thread. Above that,
    // chunks run at the same time, so a body may write only to its own rows.
    if (rw * rh < 65536) {
      body(size_t{0}, count);
    } else {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 16),
                        [&](const tbb::blocked_range<size_t>& r) { body(r.begin(), r.end()); });
    }
  };
  rows_of(rows, [&](size_t first, size_t last) {
    std::vector<float> line(padded * ch);
    for (size_t j = first; j < last; ++j) {
      const int64_t y =
          std::clamp<int64_t>(int64_t{rect.y0} - radius + static_cast<int64_t>(j), 0, int64_t{height} - 1);
      const float* src_row = pixels.data() + static_cast<size_t>(y) * width * ch;
      for (size_t i = 0; i < padded; ++i) {
        const int64_t x =
            std::clamp<int64_t>(int64_t{rect.x0} - radius + static_cast<int64_t>(i), 0, int64_t{width} - 1);
        const float* p = src_row + static_cast<size_t>(x) * ch;
        float* l = line.data() + i * ch;
        for (size_t c = 0; c < ch; ++c) l[c] = p[c];
        // Weighting colour by alpha keeps the hidden colour of transparent pixels out of the blur.
        // Alpha itself is blurred as it is.
        if (premul)
          for (size_t c = 0; c < ch; ++c)
            if (c != ai) l[c] *= p[ai];
      }
      // A stride of one pixel makes tap k read the same channel k pixels further on. The padding
      // supplies the 2 x radius extra pixels that the last output reads.
      weighted_rows(use, line.data(), ch, kernel.data(), taps, mid_data + j * rw * ch, rw * ch);
    }
  });
  std::vector<float> out(rw * rh * ch, 0.0f);
  rows_of(rh, [&](size_t first, size_t last) {
    for (size_t j = first; j < last; ++j) {
      float* o = out.data() + j * rw * ch;
      // Here the stride is a whole row. Starting at intermediate row j centres the taps on row j +
      // radius, which is output row j.
      weighted_rows(use, mid_data + j * rw * ch, rw * ch, kernel.data(), taps, o, rw * ch);
      if (!premul) continue;
      const float* own =
          pixels.data() + ((static_cast<size_t>(rect.y0) + j) * width + static_cast<size_t>(rect.x0)) * ch;
      for (size_t i = 0; i < rw; ++i) {
        float* px = o + i * ch;
        // Dividing by the blurred alpha undoes the premultiplication: an opaque 0.8 averaged
        // equally with a fully transparent pixel gives 0.4 / 0.5 = 0.8. Where the alpha is almost
        // 0 no colour can be recovered, so the pixel's own is kept.
        const float a = px[ai];
        for (size_t c = 0; c < ch; ++c)
          if (c != ai) px[c] = a > 1e-6f ? px[c] / a : own[i * ch + c];
      }
    }
  });
  return out;
}

std::vector<float> sharpen_region(std::span<const float> pixels, uint32_t width, uint32_t height,
                                  uint32_t channels, std::optional<uint32_t> alpha_index,
                                  const geom::Rect& rect, float amount, bool protect_detail) {
  // The blurred values are replaced in place. Each is read once before it is overwritten, and
  // neighbours come from the source, so the pixel order does not matter.
  std::vector<float> out = blur_region(pixels, width, height, channels, alpha_index, rect, 1.0f);
  const size_t rw = static_cast<size_t>(rect.width()), ch = channels;
  auto at = [&](int64_t x, int64_t y, size_t c) {
    x = std::clamp<int64_t>(x, 0, int64_t{width} - 1);
    y = std::clamp<int64_t>(y, 0, int64_t{height} - 1);
    return pixels[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * ch + c];
  };
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      float* o = out.data() + (static_cast<size_t>(y - rect.y0) * rw + static_cast<size_t>(x - rect.x0)) * ch;
      for (size_t c = 0; c < ch; ++c) {
        const float v = at(x, y, c);
        if (alpha_index && c == *alpha_index) {
          o[c] = v;
          continue;
        }
        // Adds the difference from the blur: a value of 0.6 over a blur of 0.5 becomes 0.7 at
        // amount 1.
        float r = v + (v - o[c]) * amount;
        if (protect_detail) {
          float lo = std::numeric_limits<float>::infinity(), hi = -lo;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const float n = at(int64_t{x} + dx, int64_t{y} + dy, c);
              if (std::isnan(n)) continue;
              lo = std::min(lo, n);
              hi = std::max(hi, n);
            }
          // With 0.65 as the neighbourhood's maximum, that 0.7 is cut to 0.65, so no halo forms.
          // If all nine samples are NaN, lo stays above hi, a range std::clamp does not accept.
          if (lo <= hi) r = std::clamp(r, lo, hi);
        }
        o[c] = r;
      }
    }
  return out;
}

}  // namespace qv::algo
