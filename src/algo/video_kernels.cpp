// Video filters (De-Interlace, NTSC Colors) and the two per-pixel channel filters of the Other menu
// (Custom's 5 x 5 weights, HSB/HSL's reinterpretation of the colour channels).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/kernel_math_p.hpp"
#include "color/display_convert.hpp"
#include "raster/vector_level.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
// The vector helpers below are always inlined, so no call passes a 32-byte vector: the warning that
// such calls change the ABI without AVX enabled does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#endif

namespace qv::algo {

namespace {

using detail::region_index;

// Applies each filter to one tile of float samples, reading neighbours from a source region that
// can be larger than the tile. Each apply function starts from crop_region's copy of the tile and
// overwrites just the samples it changes, so an early return hands that copy back. The NTSC limit
// exists twice, as ntsc_limited for one pixel and ntsc_rgb_avx2 for eight; ntsc_limit_rgb can run
// both on one buffer, so their arithmetic must stay identical step by step. In the NTSC and
// HSB/HSL filters, modes other than RGB go through pixel_to_rgba and store_rgb around the same
// maths.
constexpr size_t kMaxChannels = 8;

raster::PixelFormat float_format(raster::ColorMode mode, bool has_alpha) {
  return {mode, raster::SampleType::F32, has_alpha};
}

// Writes `rgb` with alpha `a` into the first `n` channels of a pixel of another mode.
void store_rgb(float* px, size_t n, raster::ColorMode mode, bool has_alpha, float r, float g, float b,
               float a) {
  const color::PixelSamples back = color::rgba_to_pixel(float_format(mode, has_alpha), {r, g, b, a});
  // Bounded by both counts: a pixel with more channels than the mode needs keeps its extra ones,
  // and one with fewer is not overrun.
  for (size_t c = 0; c < n && c < back.count; ++c) px[c] = back.values[c];
}

}  // namespace

Samples apply_deinterlace(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                          bool even_fields, bool interpolation) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  // The sums below live in a fixed array of kMaxChannels floats, so a wider pixel has to leave
  // here.
  if (out.empty() || ch == 0 || ch > kMaxChannels || !detail::readable(in)) return out;
  const geom::Rect& b = ctx.bounds;
  const int64_t w = tile.width();
  const bool alpha = ctx.has_alpha && ch > 1;
  // Row parity counts from the top of ctx.bounds, not of the tile, so tiles agree on which rows
  // are rebuilt: 1, 3, 5 with even_fields and 0, 2, 4 without. The other rows keep their cropped
  // samples.
  const uint32_t eliminate = even_fields ? 1u : 0u;
  for (int32_t y = std::max(tile.y0, b.y0); y < std::min(tile.y1, b.y1); ++y) {
    const uint32_t r = static_cast<uint32_t>(int64_t{y} - b.y0);
    if (((r ^ eliminate) & 1u) != 0) continue;
    const bool has_above = y > b.y0;
    const bool has_below = int64_t{y} + 1 < b.y1;
    std::array<int32_t, 2> rows{};
    std::array<float, 2> weights{};
    size_t n = 0;
    // The rows above and below count half each; at the first or last row of the bounds the one
    // neighbour left takes the full weight, so the weights still sum to 1.
    if (interpolation) {
      if (has_above) rows[n++] = y - 1;
      if (has_below) rows[n++] = y + 1;
      for (size_t k = 0; k < n; ++k) weights[k] = n == 2 ? 0.5f : 1.0f;
    } else if (has_above || has_below) {
      // The row above is repeated; only the top row of the bounds has to take the one below.
      rows[0] = has_above ? y - 1 : y + 1;
      weights[0] = 1.0f;
      n = 1;
    }
    // Bounds one row high offer no neighbour, so that row stays as cropped.
    if (n == 0) continue;
    for (int32_t x = std::max(tile.x0, b.x0); x < std::min(tile.x1, b.x1); ++x) {
      std::array<float, kMaxChannels> acc{};
      float acc_alpha = 0.0f;
      for (size_t k = 0; k < n; ++k) {
        const int64_t at = region_index(in, x, rows[k]);
        if (at < 0) continue;  // outside the input: zeros
        const float* s = in.samples.data() + at;
        if (!alpha) {
          for (size_t c = 0; c < ch; ++c) acc[c] += weights[k] * s[c];
        } else {
          const float a = s[ch - 1];
          // Colours are summed times their alpha and divided by the summed alpha at the end, so a
          // transparent neighbour lends no colour. At half weight each, 0.8 with alpha 1 and 0.2
          // with alpha 0 sum to 0.4 over 0.5, which gives 0.8 at alpha 0.5.
          for (size_t c = 0; c + 1 < ch; ++c) acc[c] += weights[k] * s[c] * a;
          acc_alpha += weights[k] * a;
        }
      }
      float* px = out.data() + ((int64_t{y} - tile.y0) * w + (int64_t{x} - tile.x0)) * ch;
      if (!alpha) {
        for (size_t c = 0; c < ch; ++c) px[c] = acc[c];
      } else {
        // The threshold avoids dividing by a zero alpha; such a pixel gets colour 0.
        for (size_t c = 0; c + 1 < ch; ++c) px[c] = acc_alpha > 1e-7f ? acc[c] / acc_alpha : 0.0f;
        px[ch - 1] = acc_alpha;
      }
    }
  }
  return out;
}

namespace {

constexpr float kNtscHigh = 1.2162162f;
constexpr float kNtscLow = -0.2972973f;

#if defined(__x86_64__)
// NTSC limits of RGB pixels, eight at a time: every lane takes the scalar loop's operations in its order
// (no fused multiply-adds) and its choices as selects, so the bits are the scalar ones. Returns how many
// pixels it did; the caller finishes the rest.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 k(float v) { return _mm256_set1_ps(v); }
// std::max(v, 0) and std::min(a, v) as the scalar code has them, NaN and signed zeros included.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 max0(__m256 v) {
  // The ordered comparison is false for NaN and for -0, so both pass through as they are.
  return _mm256_blendv_ps(v, _mm256_setzero_ps(), _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 min_of(__m256 a, __m256 v) {
  // Takes v only when it is strictly smaller; a tie or a NaN keeps a, so the argument order
  // matters.
  return _mm256_blendv_ps(a, v, _mm256_cmp_ps(v, a, _CMP_LT_OQ));
}

// Edits p in place and needs an AVX2 processor and a ch of at least 3.
[[gnu::target("avx2")]] size_t ntsc_rgb_avx2(float* p, size_t pixels, size_t ch) {
  // Offsets, in floats, of eight successive pixels for the gathers: 0, 3, 6 and so on up to 21
  // when ch is 3.
  const __m256i idx = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                         _mm256_set1_epi32(static_cast<int>(ch)));
  const __m256 one = k(1.0f), high = k(kNtscHigh), low = k(kNtscLow);
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    float* px = p + i * ch;
    __m256 r, g, b;
    if (ch == 4) {
      // Four loads of two pixels each, transposed within the 128-bit halves: the lanes hold pixels
      // 0 2 4 6 1 3 5 7, which kOrder below maps back.
      const __m256 v0 = _mm256_loadu_ps(px), v1 = _mm256_loadu_ps(px + 8), v2 = _mm256_loadu_ps(px + 16),
                   v3 = _mm256_loadu_ps(px + 24);
      // The low unpacks hold reds and greens, the high ones blues and alphas: t0 begins r0 r2 g0
      // g2. Selector 0x44 joins the lower pairs of two registers into r0 r2 r4 r6, and 0xEE joins
      // the upper pairs.
      const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpackhi_ps(v0, v1);
      const __m256 t2 = _mm256_unpacklo_ps(v2, v3), t3 = _mm256_unpackhi_ps(v2, v3);
      r = _mm256_shuffle_ps(t0, t2, 0x44);
      g = _mm256_shuffle_ps(t0, t2, 0xEE);
      b = _mm256_shuffle_ps(t1, t3, 0x44);
    } else {
      r = _mm256_i32gather_ps(px, idx, 4), g = _mm256_i32gather_ps(px + 1, idx, 4),
      b = _mm256_i32gather_ps(px + 2, idx, 4);
    }
    const __m256 yv = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k(0.299f), r), _mm256_mul_ps(k(0.587f), g)),
                                    _mm256_mul_ps(k(0.114f), b));
    __m256 iv = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(k(0.595716f), r), _mm256_mul_ps(k(0.274453f), g)),
                              _mm256_mul_ps(k(0.321263f), b));
    __m256 qv = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(k(0.211456f), r), _mm256_mul_ps(k(0.522591f), g)),
                              _mm256_mul_ps(k(0.311135f), b));
    const __m256 cv = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(iv, iv), _mm256_mul_ps(qv, qv)));
    // Lanes cannot branch, so a grey pixel divides by a zero cv here; the infinity or NaN is
    // discarded because the write mask demands cv above 1e-7.
    const __m256 q = _mm256_div_ps(_mm256_sub_ps(high, yv), cv);
    const __m256 shrink = _mm256_and_ps(_mm256_cmp_ps(_mm256_add_ps(yv, cv), high, _CMP_GT_OQ),
                                        _mm256_cmp_ps(q, one, _CMP_LT_OQ));
    const __m256 u = _mm256_blendv_ps(one, max0(q), shrink);
    const __m256 lift = max0(_mm256_div_ps(_mm256_sub_ps(yv, low), cv));
    const __m256 t = _mm256_blendv_ps(u, min_of(u, lift), _mm256_cmp_ps(_mm256_sub_ps(yv, cv), low, _CMP_LT_OQ));
    const int write = _mm256_movemask_ps(
        _mm256_and_ps(_mm256_cmp_ps(cv, k(1e-7f), _CMP_GT_OQ), _mm256_cmp_ps(t, one, _CMP_LT_OQ)));
    if (write == 0) continue;  // in range: left exactly as read
    iv = _mm256_mul_ps(iv, t);
    qv = _mm256_mul_ps(qv, t);
    // The aligned stores below require 32-byte alignment.
    alignas(32) float nr[8], ng[8], nb[8];
    _mm256_store_ps(nr, _mm256_add_ps(_mm256_add_ps(yv, _mm256_mul_ps(k(0.9563f), iv)), _mm256_mul_ps(k(0.621f), qv)));
    _mm256_store_ps(ng, _mm256_sub_ps(_mm256_sub_ps(yv, _mm256_mul_ps(k(0.2721f), iv)), _mm256_mul_ps(k(0.6474f), qv)));
    _mm256_store_ps(nb, _mm256_add_ps(_mm256_sub_ps(yv, _mm256_mul_ps(k(1.107f), iv)), _mm256_mul_ps(k(1.7046f), qv)));
    static constexpr uint8_t kOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    // Flagged lanes are stored one by one, so in-range pixels and channels past the third are not
    // rewritten.
    for (int l = 0; l < 8; ++l)
      if (write & (1 << l)) {
        float* o = px + static_cast<size_t>(ch == 4 ? kOrder[l] : l) * ch;
        o[0] = nr[l], o[1] = ng[l], o[2] = nb[l];
      }
  }
  // Always a multiple of eight: for 19 pixels it is 16, leaving three to the caller.
  return i;
}
#endif

}  // namespace

namespace {

// The NTSC limit of one pixel's colour: true with the new colour when it leaves the limits, false
// (the pixel kept exactly as it is) when it lies within them.
bool ntsc_limited(float r, float g, float b, float& nr, float& ng, float& nb) {
  constexpr float kHigh = kNtscHigh;
  constexpr float kLow = kNtscLow;
  // Splits the colour into luma yv and two chroma axes iv and qv, whose length is cv. A colour is
  // within limits when yv + cv is at most kHigh and yv - cv at least kLow.
  const float yv = 0.299f * r + 0.587f * g + 0.114f * b;
  float iv = 0.595716f * r - 0.274453f * g - 0.321263f * b;
  float qv = 0.211456f * r - 0.522591f * g + 0.311135f * b;
  const float cv = std::sqrt(iv * iv + qv * qv);
  float u = 1.0f;
  if (yv + cv > kHigh) {
    // The factor that brings yv + cv down to kHigh. It is negative when yv alone exceeds kHigh,
    // and then 0 leaves a grey of the same luma.
    const float q = (kHigh - yv) / cv;
    if (q < 1.0f) u = std::max(q, 0.0f);
  }
  // The tighter of the two factors wins. Pure red has yv 0.299 and cv about 0.632, so yv - cv is
  // -0.333, below kLow; t becomes 0.596 / 0.632, about 0.943, and the result is roughly (0.960,
  // 0.017, 0.017).
  const float t = yv - cv < kLow ? std::min(u, std::max((yv - kLow) / cv, 0.0f)) : u;
  if (!(cv > 1e-7f && t < 1.0f)) return false;  // in range: left exactly as read
  // One factor for both axes keeps luma and hue, and lowers saturation alone.
  iv *= t;
  qv *= t;
  nr = yv + 0.9563f * iv + 0.621f * qv;
  ng = yv - 0.2721f * iv - 0.6474f * qv;
  nb = yv - 1.107f * iv + 1.7046f * qv;
  return true;
}

}  // namespace

void ntsc_limit_rgb(float* px, size_t pixels, size_t ch) {
  if (ch < 3) return;
  size_t first = 0;
#if defined(__x86_64__)
  // The gathers index pixels in 32 bits.
  if (raster::best_vector_level() != raster::VectorLevel::Scalar && ch * 8 < (size_t{1} << 28))
    first = ntsc_rgb_avx2(px, pixels, ch);
#endif
  // Starts after the pixels the vector loop did, or at 0 when it did not run.
  for (size_t i = first; i < pixels; ++i) {
    float* p = px + i * ch;
    float nr = 0, ng = 0, nb = 0;
    if (ntsc_limited(p[0], p[1], p[2], nr, ng, nb)) p[0] = nr, p[1] = ng, p[2] = nb;
  }
}

Samples apply_ntsc_colors(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode,
                          bool has_alpha) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format = float_format(mode, has_alpha);
  if (out.empty() || ch < raster::samples_per_pixel(format)) return out;
  if (mode == raster::ColorMode::Rgb) {
    ntsc_limit_rgb(out.data(), out.size() / ch, ch);
    return out;
  }
  // Only a pixel that is out of limits is converted back to its mode, so the others are spared the
  // rounding of a round trip.
  for (size_t i = 0; i < out.size(); i += ch) {
    float* px = out.data() + i;
    const color::Rgba c = color::pixel_to_rgba(format, {px, ch});
    float nr = 0, ng = 0, nb = 0;
    if (ntsc_limited(c[0], c[1], c[2], nr, ng, nb)) store_rgb(px, ch, mode, has_alpha, nr, ng, nb, c[3]);
  }
  return out;
}

std::vector<float> identity_custom_weights() {
  std::vector<float> w(25, 0.0f);
  // Index 12 is row 2, column 2 of the 5 x 5 grid, its centre.
  w[12] = 1.0f;
  return w;
}

Samples apply_custom_kernel(const SourceRegion& in, const geom::Rect& tile, bool has_alpha,
                            const std::vector<float>& weights, float scale, float offset) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  if (out.empty() || ch == 0 || !detail::readable(in)) return out;
  struct Tap {
    int32_t dx, dy;
    float w;
  };
  std::vector<Tap> taps;
  // Weights run row by row from the top left: index 7 is the sample directly above, dx 0 and dy
  // -1. Zero weights are dropped to save reads, and entries past 25 are ignored.
  for (size_t i = 0; i < std::min<size_t>(weights.size(), 25); ++i)
    if (weights[i] != 0.0f)
      taps.push_back({static_cast<int32_t>(i % 5) - 2, static_cast<int32_t>(i / 5) - 2, weights[i]});
  // With no weight at all the tile comes back unchanged, without the offset.
  if (taps.empty()) return out;
  const float divisor = scale == 0.0f ? 1.0f : scale;
  // The offset is given in 0 to 255 steps: 51 adds 0.2.
  const float add = offset / 255.0f;
  // Alpha is left as cropped, and the colours are not weighted by it.
  const size_t colour = has_alpha && ch > 1 ? ch - 1 : ch;
  const int64_t w = tile.width();
  for (int32_t y = tile.y0; y < tile.y1; ++y) {
    for (int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + ((int64_t{y} - tile.y0) * w + (int64_t{x} - tile.x0)) * ch;
      for (size_t c = 0; c < colour; ++c) {
        float sum = 0.0f;
        for (const Tap& t : taps) {
          const int64_t at = region_index(in, int64_t{x} + t.dx, int64_t{y} + t.dy);
          // A tap outside the input adds nothing while the divisor stays the same.
          if (at >= 0) sum += t.w * in.samples[static_cast<size_t>(at) + c];
        }
        // Not clamped, so results can leave 0 to 1.
        px[c] = sum / divisor + add;
      }
    }
  }
  return out;
}

namespace {

std::array<float, 3> hue_to_rgb(HueModel model, float h, float s, float v) {
  if (model == HueModel::Rgb) return {h, s, v};
  float chroma = 0, m = 0;
  // Both models reduce to a chroma, the spread between the largest and smallest channel, and an m
  // added to all three. At full saturation and v 0.5, HSB gives chroma 0.5 and HSL gives 1, both
  // with m 0.
  if (model == HueModel::Hsb) {
    chroma = s * v;
    m = v - chroma;
  } else {
    chroma = (1.0f - std::fabs(2.0f * v - 1.0f)) * s;
    m = v - chroma / 2.0f;
  }
  // The wrap makes hue 1 the same red as hue 0.
  const float h6 = std::fmod(h, 1.0f) * 6.0f;
  float rem = std::fmod(h6, 2.0f);
  if (rem < 0.0f) rem += 2.0f;
  const float xv = chroma * (1.0f - std::fabs(rem - 1.0f));
  std::array<float, 3> rgb{};
  // A NaN hue falls in the last sector rather than through a float-to-integer conversion.
  const int sector = h6 >= 0.0f && h6 < 6.0f ? static_cast<int>(h6) : 5;
  // In each sector one channel has the full chroma, one has xv and one has 0. HSB (0.25, 1, 1)
  // gives h6 1.5 and xv 0.5, so sector 1 returns (0.5, 1, 0).
  switch (sector) {
    case 0:
      rgb = {chroma, xv, 0};
      break;
    case 1:
      rgb = {xv, chroma, 0};
      break;
    case 2:
      rgb = {0, chroma, xv};
      break;
    case 3:
      rgb = {0, xv, chroma};
      break;
    case 4:
      rgb = {xv, 0, chroma};
      break;
    default:
      rgb = {chroma, 0, xv};
      break;
  }
  return {rgb[0] + m, rgb[1] + m, rgb[2] + m};
}

std::array<float, 3> rgb_to_hue(HueModel model, float r, float g, float b) {
  if (model == HueModel::Rgb) return {r, g, b};
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  const float chroma = mx - mn;
  float hue = 0.0f;
  if (chroma > 0.0f) {
    // Ties go to red first, then green: yellow (1, 1, 0) takes this branch with hue 1, stored as
    // 1/6.
    if (r == mx) {
      hue = std::fmod((g - b) / chroma, 6.0f);
      // Reds leaning to blue come out negative and wrap: (1, 0, 0.5) gives -0.5, then 5.5.
      if (hue < 0.0f) hue += 6.0f;
    } else if (g == mx) {
      hue = (b - r) / chroma + 2.0f;
    } else {
      hue = (r - g) / chroma + 4.0f;
    }
  }
  const float h = hue / 6.0f;
  if (model == HueModel::Hsb) return {h, mx > 0.0f ? chroma / mx : 0.0f, mx};
  const float l = (mx + mn) / 2.0f;
  if (chroma <= 0.0f) return {0.0f, 0.0f, l};
  // The floor on the divisor and the cap at 1 contain rounding near black and white, where the
  // divisor approaches 0.
  return {h, std::min(chroma / std::max(1.0f - std::fabs(2.0f * l - 1.0f), 0.0000001f), 1.0f), l};
}

}  // namespace

Samples apply_hsb_hsl(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                      HueModel input, HueModel output) {
  Samples out = crop_region(in, tile);
  const size_t ch = in.channels;
  const raster::PixelFormat format = float_format(mode, has_alpha);
  // Equal models return before the clamp below, so out-of-range values survive.
  if (out.empty() || input == output || ch < raster::samples_per_pixel(format)) return out;
  const bool rgb = mode == raster::ColorMode::Rgb;
  if (rgb && ch < 3) return out;
  for (size_t i = 0; i < out.size(); i += ch) {
    float* px = out.data() + i;
    float a = 1.0f;
    std::array<float, 3> v{};
    if (rgb) {
      v = {px[0], px[1], px[2]};
    } else {
      const color::Rgba c = color::pixel_to_rgba(format, {px, ch});
      v = {c[0], c[1], c[2]};
      a = c[3];
    }
    for (float& e : v) e = std::clamp(e, 0.0f, 1.0f);  // NaN stays NaN; the conversions carry it
    const std::array<float, 3> lin = hue_to_rgb(input, v[0], v[1], v[2]);
    // The output model's components are stored as if they were red, green and blue: from RGB to
    // HSB, yellow (1, 1, 0) becomes (1/6, 1, 1).
    const std::array<float, 3> res = rgb_to_hue(output, lin[0], lin[1], lin[2]);
    if (rgb) {
      px[0] = res[0], px[1] = res[1], px[2] = res[2];
    } else {
      store_rgb(px, ch, mode, has_alpha, res[0], res[1], res[2], a);
    }
  }
  return out;
}

}  // namespace qv::algo
