// The fade blend, tile by tile: each tile of the region is rebuilt from the before and after tiles into a
// fresh tile, so the pass runs in parallel without touching the tile map until the results go in.
#include "edit/pixels/fade_blend.hpp"

#include <tbb/parallel_for.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#include "color/display_convert.hpp"
#include "edit/pixels/color.hpp"

namespace qv::edit {

namespace {

using raster::PixelFormat;
using raster::SharedTile;
using raster::Surface;
using raster::TileKey;

struct FadeKernel {
  PixelFormat format;
  size_t spp = 0;       // samples per pixel
  size_t colors = 0;    // colour samples
  bool direct = false;  // mix samples without the display round trip
  bool rgb_family = false;  // RGB, indexed or multichannel samples: display RGB already
  color::BlendMode mode = color::BlendMode::Normal;
  float g = 1;

  // The blended samples of one pixel into `out`; false when the result is the before pixel, whose stored
  // bytes the caller then keeps.
  bool pixel(const float* b0, const float* b1, float* out) const {
    if (g <= 0) return false;
    if (direct) {
      if (!format.alpha) {
        for (size_t i = 0; i < spp; ++i) out[i] = (b1[i] - b0[i]) * g + b0[i];
        return true;
      }
      const float a0 = b0[colors], a1 = b1[colors];
      const float t = (a1 - a0) * g + a0;
      for (size_t i = 0; i < colors; ++i)
        out[i] = t > 1e-9f ? ((b1[i] * a1 - b0[i] * a0) * g + b0[i] * a0) / t : 0.0f;
      out[colors] = t;
      return true;
    }
    // The RGB family's samples are their display RGBA as they stand, and go back the same way.
    const color::Rgba p0 = rgb_family ? color::Rgba{b0[0], b0[1], b0[2], format.alpha ? b0[3] : 1.0f}
                                      : color::pixel_to_rgba(format, {b0, spp});
    const color::Rgba p1 = rgb_family ? color::Rgba{b1[0], b1[1], b1[2], format.alpha ? b1[3] : 1.0f}
                                      : color::pixel_to_rgba(format, {b1, spp});
    const float a0 = p0[3], a1 = p1[3];
    if (a1 <= 0) return false;
    const std::array<float, 3> c0{p0[0], p0[1], p0[2]}, c1{p1[0], p1[1], p1[2]};
    const std::array<float, 3> f = color::blend_rgb(mode, c0, c1);
    const float cover = (1 - a1) * a0;
    const float ar = a1 + cover;
    std::array<float, 3> mixed{};
    if (ar > 0)
      for (size_t i = 0; i < 3; ++i) mixed[i] = (a1 * a0 * f[i] + (1 - a0) * a1 * c1[i] + cover * c0[i]) / ar;
    const float a = (ar - a0) * g + a0;
    std::array<float, 3> rgb{};
    for (size_t i = 0; i < 3; ++i) rgb[i] = a > 1e-9f ? ((mixed[i] * ar - c0[i] * a0) * g + c0[i] * a0) / a : 0.0f;
    if (rgb_family) {
      std::copy_n(rgb.begin(), 3, out);
      if (format.alpha) out[3] = a;
    } else {
      encode_color_for_mode(format.alpha, format.mode, rgb[0], rgb[1], rgb[2], a, {out, spp});
    }
    return true;
  }
};

// The direct mix over a row of `n` pixels of `Spp` samples, the last being alpha when `Alpha`: written
// with the sample count fixed so the compiler unrolls the pixel and vectorises the row.
template <size_t Spp, bool Alpha>
void direct_row(const float* b0, const float* b1, float* out, size_t n, float g) {
  for (size_t i = 0; i < n; ++i) {
    const float* p0 = b0 + i * Spp;
    const float* p1 = b1 + i * Spp;
    float* o = out + i * Spp;
    if constexpr (Alpha) {
      constexpr size_t c = Spp - 1;
      const float a0 = p0[c], a1 = p1[c];
      const float t = (a1 - a0) * g + a0;
      const float inv = t > 1e-9f ? 1.0f / t : 0.0f;
      for (size_t k = 0; k < c; ++k) o[k] = ((p1[k] * a1 - p0[k] * a0) * g + p0[k] * a0) * inv;
      o[c] = t;
    } else {
      for (size_t k = 0; k < Spp; ++k) o[k] = (p1[k] - p0[k]) * g + p0[k];
    }
  }
}

#if defined(__x86_64__)
// Eight stored samples of one type as normalised floats, dividing as decode_run does.
template <raster::SampleType S>
[[gnu::target("avx2")]] inline __m256 load8(const uint8_t* p) {
  if constexpr (S == raster::SampleType::U8) {
    const __m256i q = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm256_div_ps(_mm256_cvtepi32_ps(q), _mm256_set1_ps(255.0f));
  } else {
    const __m256i q = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_div_ps(_mm256_cvtepi32_ps(q), _mm256_set1_ps(65535.0f));
  }
}

// Two RGBA pixels mixed as direct_row<4, true> mixes them. Built for AVX2 alone, without FMA, so every
// multiply and add rounds on its own as in the scalar row.
[[gnu::target("avx2")]] inline __m256 mix2(__m256 p0, __m256 p1, __m256 g) {
  const __m256 a0 = _mm256_shuffle_ps(p0, p0, 0xFF), a1 = _mm256_shuffle_ps(p1, p1, 0xFF);
  const __m256 t = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(a1, a0), g), a0);
  const __m256 inv = _mm256_and_ps(_mm256_cmp_ps(t, _mm256_set1_ps(1e-9f), _CMP_GT_OQ),
                                   _mm256_div_ps(_mm256_set1_ps(1.0f), t));
  const __m256 w0 = _mm256_mul_ps(p0, a0);
  const __m256 mixed = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(p1, a1), w0), g), w0), inv);
  return _mm256_blend_ps(mixed, t, 0x88);
}

// The encoding of encode_run: clamp (NaN to 0), scale, add a half, truncate.
[[gnu::target("avx2")]] inline __m256i quantise8(__m256 v, __m256 scale) {
  __m256 c = _mm256_max_ps(v, _mm256_setzero_ps());
  c = _mm256_min_ps(c, _mm256_set1_ps(1.0f));
  c = _mm256_add_ps(_mm256_mul_ps(c, scale), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(c);
}

// Whole groups of eight pixels; returns how many pixels it wrote.
template <raster::SampleType S>
[[gnu::target("avx2")]] size_t fade_normal_avx2(const uint8_t* b0, const uint8_t* b1, uint8_t* out, size_t n, float gain) {
  constexpr size_t bps = S == raster::SampleType::U8 ? 1 : 2;
  const __m256 g = _mm256_set1_ps(gain);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const size_t o = i * 4 * bps;
    __m256 r[4];
    for (size_t v = 0; v < 4; ++v)
      r[v] = mix2(load8<S>(b0 + o + v * 8 * bps), load8<S>(b1 + o + v * 8 * bps), g);
    if constexpr (S == raster::SampleType::U8) {
      const __m256 s = _mm256_set1_ps(255.0f);
      const __m256i a = _mm256_packs_epi32(quantise8(r[0], s), quantise8(r[1], s));
      const __m256i b = _mm256_packs_epi32(quantise8(r[2], s), quantise8(r[3], s));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o),
                          _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    } else {
      const __m256 s = _mm256_set1_ps(65535.0f);
      for (size_t v = 0; v < 4; v += 2) {
        const __m256i q = _mm256_packus_epi32(quantise8(r[v], s), quantise8(r[v + 1], s));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + v * 16), _mm256_permute4x64_epi64(q, 0xD8));
      }
    }
  }
  return i;
}

// The same over sixteen-lane vectors, four pixels to a vector. GCC 12 warns of the undefined source
// vector inside its own AVX-512 conversion intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <raster::SampleType S>
[[gnu::target("avx512f")]] inline __m512 load16(const uint8_t* p) {
  if constexpr (S == raster::SampleType::U8) {
    const __m512i q = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm512_div_ps(_mm512_cvtepi32_ps(q), _mm512_set1_ps(255.0f));
  } else {
    const __m512i q = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    return _mm512_div_ps(_mm512_cvtepi32_ps(q), _mm512_set1_ps(65535.0f));
  }
}

template <raster::SampleType S>
[[gnu::target("avx512f")]] size_t fade_normal_avx512(const uint8_t* b0, const uint8_t* b1, uint8_t* out, size_t n,
                                                     float gain) {
  constexpr size_t bps = S == raster::SampleType::U8 ? 1 : 2;
  const __m512 g = _mm512_set1_ps(gain), one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
  const __m512 scale = _mm512_set1_ps(S == raster::SampleType::U8 ? 255.0f : 65535.0f), half = _mm512_set1_ps(0.5f);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const size_t o = i * 4 * bps;
    const __m512 p0 = load16<S>(b0 + o), p1 = load16<S>(b1 + o);
    const __m512 a0 = _mm512_shuffle_ps(p0, p0, 0xFF), a1 = _mm512_shuffle_ps(p1, p1, 0xFF);
    const __m512 t = _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(a1, a0), g), a0);
    const __m512 inv = _mm512_maskz_div_ps(_mm512_cmp_ps_mask(t, _mm512_set1_ps(1e-9f), _CMP_GT_OQ), one, t);
    const __m512 w0 = _mm512_mul_ps(p0, a0);
    const __m512 mixed =
        _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(p1, a1), w0), g), w0), inv);
    __m512 c = _mm512_max_ps(_mm512_mask_blend_ps(0x8888, mixed, t), zero);
    c = _mm512_add_ps(_mm512_mul_ps(_mm512_min_ps(c, one), scale), half);
    const __m512i q = _mm512_cvttps_epi32(c);
    if constexpr (S == raster::SampleType::U8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm512_cvtusepi32_epi8(q));
    else
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), _mm512_cvtusepi32_epi16(q));
  }
  return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

using RowFn = void (*)(const float*, const float*, float*, size_t, float);

// The fixed-count row of the common direct formats; null for the rest.
RowFn direct_row_for(PixelFormat f) {
  switch (raster::samples_per_pixel(f) * 2 + (f.alpha ? 1 : 0)) {
    case 1 * 2: return direct_row<1, false>;
    case 2 * 2 + 1: return direct_row<2, true>;
    case 3 * 2: return direct_row<3, false>;
    case 4 * 2 + 1: return direct_row<4, true>;
    case 4 * 2: return direct_row<4, false>;
    case 5 * 2 + 1: return direct_row<5, true>;
    default: return nullptr;
  }
}

}  // namespace

bool fade_normal_rgba_row(raster::SampleType sample, const uint8_t* before, const uint8_t* after, uint8_t* out,
                          size_t pixels, float g, raster::VectorLevel level) {
  if (sample == raster::SampleType::F32) return false;
  size_t done = 0;
#if defined(__x86_64__)
  const raster::VectorLevel use = std::min(level, raster::best_vector_level());
  if (use == raster::VectorLevel::Avx512)
    done = sample == raster::SampleType::U8 ? fade_normal_avx512<raster::SampleType::U8>(before, after, out, pixels, g)
                                            : fade_normal_avx512<raster::SampleType::U16>(before, after, out, pixels, g);
  else if (use == raster::VectorLevel::Avx2)
    done = sample == raster::SampleType::U8 ? fade_normal_avx2<raster::SampleType::U8>(before, after, out, pixels, g)
                                            : fade_normal_avx2<raster::SampleType::U16>(before, after, out, pixels, g);
#endif
  // The rest pixel by pixel through the float row, a few pixels at a time.
  constexpr size_t kChunk = 16;
  const size_t bpp = 4 * raster::bytes_per_sample(sample);
  float f0[kChunk * 4], f1[kChunk * 4], res[kChunk * 4];
  for (size_t i = done; i < pixels; i += kChunk) {
    const size_t n = std::min(kChunk, pixels - i);
    raster::decode_run(sample, before + i * bpp, f0, n * 4);
    raster::decode_run(sample, after + i * bpp, f1, n * 4);
    direct_row<4, true>(f0, f1, res, n, g);
    raster::encode_run(sample, res, out + i * bpp, n * 4, level);
  }
  return true;
}

namespace {

// One tile of the result: `after`'s bytes outside the region, the blend inside.
SharedTile blend_tile(const FadeKernel& k, const uint8_t* before, const uint8_t* after, TileKey key,
                      const geom::Rect& region) {
  const size_t bpp = raster::bytes_per_pixel(k.format);
  const size_t row_bytes = bpp * raster::kTileSize;
  SharedTile out = SharedTile::uninitialised(raster::tile_byte_size(k.format));
  uint8_t* dst = raster::unshare_tile(out).data();

  const int32_t ox = key.tx * raster::kTileSize, oy = key.ty * raster::kTileSize;
  const int32_t x0 = std::max(region.x0, ox) - ox, x1 = std::min<int64_t>(region.x1, int64_t{ox} + raster::kTileSize) - ox;
  const int32_t y0 = std::max(region.y0, oy) - oy, y1 = std::min<int64_t>(region.y1, int64_t{oy} + raster::kTileSize) - oy;
  // Only the part outside the region keeps the step's bytes.
  if (x0 > 0 || y0 > 0 || x1 < raster::kTileSize || y1 < raster::kTileSize)
    std::memcpy(dst, after, raster::tile_byte_size(k.format));
  const size_t n = static_cast<size_t>(x1 - x0);
  thread_local std::vector<float> f0, f1, res;
  thread_local std::vector<uint8_t> keep;
  f0.resize(n * k.spp), f1.resize(n * k.spp), res.resize(n * k.spp), keep.resize(n);
  const RowFn fast = k.direct && k.g > 0 ? direct_row_for(k.format) : nullptr;
  // RGBA of integer samples mixes straight from bytes to bytes, whole rows at once when they span the tile.
  const bool bytes = fast && k.format.alpha && k.spp == 4 && k.format.sample != raster::SampleType::F32;
  if (bytes && x0 == 0 && x1 == raster::kTileSize) {
    const size_t off = static_cast<size_t>(y0) * row_bytes;
    fade_normal_rgba_row(k.format.sample, before + off, after + off, dst + off,
                         static_cast<size_t>(y1 - y0) * raster::kTileSize, k.g);
    return out;
  }
  for (int32_t y = y0; y < y1; ++y) {
    const size_t off = static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x0) * bpp;
    if (bytes) {
      fade_normal_rgba_row(k.format.sample, before + off, after + off, dst + off, n, k.g);
      continue;
    }
    raster::decode_run(k.format.sample, before + off, f0.data(), n * k.spp);
    raster::decode_run(k.format.sample, after + off, f1.data(), n * k.spp);
    if (fast) {
      fast(f0.data(), f1.data(), res.data(), n, k.g);
      raster::encode_run(k.format.sample, res.data(), dst + off, n * k.spp);
      continue;
    }
    bool any_kept = false;
    for (size_t i = 0; i < n; ++i) {
      keep[i] = !k.pixel(&f0[i * k.spp], &f1[i * k.spp], &res[i * k.spp]);
      any_kept |= keep[i] != 0;
    }
    raster::encode_run(k.format.sample, res.data(), dst + off, n * k.spp);
    if (any_kept)
      for (size_t i = 0; i < n; ++i)
        if (keep[i]) std::memcpy(dst + off + i * bpp, before + off + i * bpp, bpp);
  }
  return out;
}

std::vector<uint8_t> filled_tile(const Surface& s) {
  const size_t bpp = s.default_pixel.size();
  std::vector<uint8_t> out(raster::tile_byte_size(s.format));
  for (size_t i = 0; i < out.size(); i += bpp) std::memcpy(out.data() + i, s.default_pixel.data(), bpp);
  return out;
}

}  // namespace

void fade_blend_region(const Surface& before, Surface& after, const geom::Rect& region, color::BlendMode mode,
                       float opacity) {
  if (region.empty() || before.format != after.format) return;
  FadeKernel k;
  k.format = after.format;
  k.spp = raster::samples_per_pixel(k.format);
  k.colors = raster::channel_count(k.format.mode);
  k.direct = k.spp == 1 || mode == color::BlendMode::Normal;
  k.rgb_family = k.format.mode == raster::ColorMode::Rgb || k.format.mode == raster::ColorMode::Indexed ||
                 k.format.mode == raster::ColorMode::Multichannel;
  k.mode = mode;
  k.g = std::clamp(opacity, 0.0f, 1.0f);

  const TileKey lo = raster::tile_key_of(region.x0, region.y0);
  const TileKey hi = raster::tile_key_of(region.x1 - 1, region.y1 - 1);
  const auto in_range = [&](TileKey key) {
    return key.tx >= lo.tx && key.tx <= hi.tx && key.ty >= lo.ty && key.ty <= hi.ty;
  };

  // Where neither surface holds a tile both read their default pixels, and the result is one pixel for
  // all such places; only when it differs from the after default must those places be stored.
  const std::vector<uint8_t> before_fill = filled_tile(before), after_fill = filled_tile(after);
  std::vector<uint8_t> constant(k.spp * raster::bytes_per_sample(k.format.sample));
  {
    std::vector<float> f0(k.spp), f1(k.spp), res(k.spp);
    raster::decode_run(k.format.sample, before.default_pixel.data(), f0.data(), k.spp);
    raster::decode_run(k.format.sample, after.default_pixel.data(), f1.data(), k.spp);
    if (k.pixel(f0.data(), f1.data(), res.data())) raster::encode_run(k.format.sample, res.data(), constant.data(), k.spp);
    else constant = before.default_pixel;
  }
  const bool fill_absent = constant != after.default_pixel;

  std::vector<TileKey> keys;
  if (fill_absent) {
    for (int64_t ty = lo.ty; ty <= hi.ty; ++ty)
      for (int64_t tx = lo.tx; tx <= hi.tx; ++tx) keys.push_back({static_cast<int32_t>(tx), static_cast<int32_t>(ty)});
  } else {
    for (const auto& [key, tile] : after.tiles)
      if (in_range(key)) keys.push_back(key);
    for (const auto& [key, tile] : before.tiles)
      if (in_range(key) && !after.tiles.contains(key)) keys.push_back(key);
  }

  std::vector<SharedTile> results(keys.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, keys.size()), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      auto b = before.tiles.find(keys[i]);
      auto a = after.tiles.find(keys[i]);
      const SharedTile* bt = b != before.tiles.end() ? &b->second : nullptr;
      const SharedTile* at = a != after.tiles.end() ? &a->second : nullptr;
      // A tile the step never wrote mixes with itself: the direct path gives its own samples back.
      if ((k.direct || k.g <= 0) && bt && at && *bt == *at) continue;
      results[i] = blend_tile(k, bt ? (*bt)->data() : before_fill.data(), at ? (*at)->data() : after_fill.data(),
                              keys[i], region);
    }
  });
  for (size_t i = 0; i < keys.size(); ++i)
    if (results[i]) raster::insert_tile(after, keys[i], std::move(results[i]));
}

}  // namespace qv::edit
