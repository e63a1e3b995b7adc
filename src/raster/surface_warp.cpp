// Resampling a surface through a plane projective map, tile row by tile row, and the single-channel
// form that carries a coverage beside the values.
#include <immintrin.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "raster/surface_geometry.hpp"
#include "raster/vector_level.hpp"

namespace qv::raster {
namespace {

// Source pixels a tile part may read at the most before falling back to reading pixel by pixel (a
// strong shrink maps one destination tile onto a very large source area).
constexpr uint64_t kMaxPartSourcePixels = uint64_t{1} << 22;

// Rows of a mesh warp's tile part that are filled and sampled at once.
constexpr int32_t kMeshStripRows = 64;

struct Mapped {
  double x = 0, y = 0;
  bool ok = false;  // finite and in front of the vanishing line
};

Mapped map_point(const geom::Matrix3& m, double x, double y) {
  const double w = m[6] * x + m[7] * y + m[8];
  if (!(w > 1e-12)) return {};
  const Mapped p{(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w, true};
  return std::isfinite(p.x) && std::isfinite(p.y) ? p : Mapped{};
}

// The matrix scaled so that w is positive at the rectangle's first corner: a map and its negation are
// the same map, and the sign test of map_point then tells the two sides of the vanishing line apart.
geom::Matrix3 normalised(geom::Matrix3 m, const geom::Rect& rect) {
  if (m[6] * rect.x0 + m[7] * rect.y0 + m[8] < 0)
    for (double& v : m) v = -v;
  return m;
}

int32_t clamp_i32(double v) {
  return static_cast<int32_t>(std::clamp(v, double{std::numeric_limits<int32_t>::min()},
                                         double{std::numeric_limits<int32_t>::max()}));
}

// The source pixels one destination part reads, colour premultiplied by alpha where the format has
// it: a buffer over the preimage's box when it is small enough, pixel by pixel otherwise. Both give the
// same values, so a pixel's result does not depend on which one served it.
struct SourceWindow {
  const Surface* surface = nullptr;
  geom::Rect rect;    // where the source has pixels
  geom::Rect window;  // the buffered part of `rect`
  std::vector<float> values;
  std::vector<float> outside;  // what a pixel outside `rect` reads
  size_t spp = 0;
  bool alpha = false;

  void premultiply(float* px) const {
    if (!alpha) return;
    for (size_t c = 0; c + 1 < spp; ++c) px[c] *= px[spp - 1];
  }
  void fetch(int64_t x, int64_t y, float* out) const {
    if (x < rect.x0 || y < rect.y0 || x >= rect.x1 || y >= rect.y1) {
      std::copy_n(outside.data(), spp, out);
    } else if (x >= window.x0 && y >= window.y0 && x < window.x1 && y < window.y1) {
      const size_t i = static_cast<size_t>((y - window.y0) * window.width() + (x - window.x0)) * spp;
      std::copy_n(values.data() + i, spp, out);
    } else {
      sample_pixel(*surface, static_cast<int32_t>(x), static_cast<int32_t>(y), std::span<float>(out, spp));
      premultiply(out);
    }
  }
};

// Colour premultiplied by alpha in every pixel of a window buffer (the last sample is alpha): the
// same products as SourceWindow::premultiply, two four-sample pixels at a time where AVX2 runs.
#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] size_t premultiply4_avx2(float* v, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 px = _mm256_loadu_ps(v + i);
    _mm256_storeu_ps(v + i, _mm256_blend_ps(_mm256_mul_ps(px, _mm256_permute_ps(px, 0xff)), px, 0x88));
  }
  return i;
}
#endif

void premultiply_window(std::vector<float>& values, size_t spp, VectorLevel level) {
  float* v = values.data();
  size_t i = 0;
#if defined(__x86_64__)
  if (spp == 4 && level >= VectorLevel::Avx2) i = premultiply4_avx2(v, values.size());
#endif
  (void)level;
  for (; i + spp <= values.size(); i += spp)
    for (size_t c = 0; c + 1 < spp; ++c) v[i + c] *= v[i + spp - 1];
}

// Catmull-Rom weights in single precision, the four taps of an offset t in [0, 1).
inline std::array<float, 4> catmull_rom_f(float t) {
  return {((-0.5f * t + 1.0f) * t - 0.5f) * t, (1.5f * t - 2.5f) * t * t + 1.0f, ((-1.5f * t + 2.0f) * t + 0.5f) * t,
          (0.5f * t - 0.5f) * t * t};
}

// Weighted sum of an N x N neighbourhood whose rows are `stride` floats apart, Spp samples a pixel.
template <size_t Spp, int N>
void sum_taps(const float* base, size_t stride, const float* wx, const float* wy, float* acc) {
  // Local sums: the compiler cannot tell `acc` from the source and would reload it on every tap.
  std::array<float, Spp> sum{};
  for (int j = 0; j < N; ++j) {
    const float* row = base + static_cast<size_t>(j) * stride;
    for (int i = 0; i < N; ++i) {
      const float w = wx[i] * wy[j];
      for (size_t c = 0; c < Spp; ++c) sum[c] += w * row[static_cast<size_t>(i) * Spp + c];
    }
  }
  for (size_t c = 0; c < Spp; ++c) acc[c] += sum[c];
}

template <int N>
void sum_taps_n(const float* base, size_t stride, size_t spp, const float* wx, const float* wy, float* acc) {
  switch (spp) {
    case 1: return sum_taps<1, N>(base, stride, wx, wy, acc);
    case 2: return sum_taps<2, N>(base, stride, wx, wy, acc);
    case 3: return sum_taps<3, N>(base, stride, wx, wy, acc);
    case 4: return sum_taps<4, N>(base, stride, wx, wy, acc);
    default: return sum_taps<5, N>(base, stride, wx, wy, acc);
  }
}

void sum_taps_any(const float* base, size_t stride, size_t spp, const float* wx, const float* wy, int n, float* acc) {
  if (n == 4) return sum_taps_n<4>(base, stride, spp, wx, wy, acc);
  if (n == 2) return sum_taps_n<2>(base, stride, spp, wx, wy, acc);
  return sum_taps_n<1>(base, stride, spp, wx, wy, acc);
}

int taps_of(Interpolation interpolation) {
  return interpolation == Interpolation::Bicubic ? 4 : interpolation == Interpolation::Bilinear ? 2 : 1;
}

// floor() of a value well inside the 64-bit range, without the library call the baseline instruction
// set needs for it.
inline double floor_in_range(double v) {
  const double t = static_cast<double>(static_cast<int64_t>(v));
  return t > v ? t - 1 : t;
}

// Bicubic four-sample pixels of a map from a buffered window, one destination row of `part` at a time.
// Coordinates, the divide by w (only where the map has perspective: an affine map divides by 1, which
// changes nothing), snapping, weights and sums are the same operations in the same order as the general
// loop below, so each pixel comes out bit for bit the same whichever loop or vector level computes it.
// Pixels whose taps leave the window gather their neighbourhood as the general loop does, and pixels
// beyond the vanishing line read the outside; a position too large for the snapping hands the rest of
// the row to the general loop. Returns the x where that loop takes over (part.x1 when the row is done).
struct BicubicRow {
  const SourceWindow& src;
  const geom::Matrix3& m;
  const geom::Rect& rect;
  bool alpha;
  size_t stride;      // floats between window rows
  double ry, qy, wy;  // the row's share of the source x, y and w
};

// The sums and the normalisation of one pixel whose 4 x 4 neighbourhood starts at `base`, rows
// `stride` floats apart.
inline void bicubic_rgba_sum(const float* base, size_t stride, const std::array<float, 4>& wx,
                            const std::array<float, 4>& wy, bool alpha, float* dst) {
  const __m128 wxs = _mm_loadu_ps(wx.data());
  __m128 sum = _mm_setzero_ps();
  for (int j = 0; j < 4; ++j) {
    const float* row = base + static_cast<size_t>(j) * stride;
    const __m128 w = _mm_mul_ps(wxs, _mm_set1_ps(wy[j]));  // wx[i] * wy[j], the four at once
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(w, w, 0x00), _mm_loadu_ps(row)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(w, w, 0x55), _mm_loadu_ps(row + 4)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(w, w, 0xaa), _mm_loadu_ps(row + 8)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(w, w, 0xff), _mm_loadu_ps(row + 12)));
  }
  // The general loop adds the sums to zeroed accumulators: the same step here (0 + -0 is +0).
  sum = _mm_add_ps(_mm_setzero_ps(), sum);
  if (alpha) {
    alignas(16) float acc[4];
    _mm_store_ps(acc, sum);
    const float a = acc[3];
    if (!(a > 1e-7f)) return;  // stays all zero: transparent
    for (size_t c = 0; c < 3; ++c) dst[c] = acc[c] / a;
    dst[3] = std::min(a, 1.0f);
  } else {
    _mm_storeu_ps(dst, sum);
  }
}

// The bilinear counterpart for a 2 x 2 neighbourhood: sum_taps<4, 2>'s products and additions in its
// order, four samples a lane, then the same normalisation.
inline void bilinear_rgba_sum(const float* base, size_t stride, const std::array<float, 4>& wx,
                              const std::array<float, 4>& wy, bool alpha, float* dst) {
  __m128 sum = _mm_setzero_ps();
  for (int j = 0; j < 2; ++j) {
    const float* row = base + static_cast<size_t>(j) * stride;
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(wx[0] * wy[j]), _mm_loadu_ps(row)));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(wx[1] * wy[j]), _mm_loadu_ps(row + 4)));
  }
  sum = _mm_add_ps(_mm_setzero_ps(), sum);
  if (alpha) {
    alignas(16) float acc[4];
    _mm_store_ps(acc, sum);
    const float a = acc[3];
    if (!(a > 1e-7f)) return;
    for (size_t c = 0; c < 3; ++c) dst[c] = acc[c] / a;
    dst[3] = std::min(a, 1.0f);
  } else {
    _mm_storeu_ps(dst, sum);
  }
}

// One pixel of a row; false when its position is too large to snap (the general loop takes over).
template <bool Projective>
inline bool bicubic_rgba_pixel(const BicubicRow& row, int64_t x, float* dst) {
  const geom::Matrix3& m = row.m;
  const geom::Rect& rect = row.rect;
  const double xc = static_cast<double>(x) + 0.5;
  double sx = (m[0] * xc + row.ry) + m[2], sy = (m[3] * xc + row.qy) + m[5];
  if constexpr (Projective) {
    // map_point's test and divide: beyond the vanishing line, or not finite, reads the outside.
    const double w = (m[6] * xc + row.wy) + m[8];
    if (!(w > 1e-12)) {
      std::copy_n(row.src.outside.data(), 4, dst);
      return true;
    }
    sx /= w, sy /= w;
    if (!(std::isfinite(sx) && std::isfinite(sy))) {
      std::copy_n(row.src.outside.data(), 4, dst);
      return true;
    }
  }
  if (!(std::abs(sx) < 1e15 && std::abs(sy) < 1e15)) return false;
  if (row.alpha && (sx + 2.5 < rect.x0 || sx - 2.5 > rect.x1 || sy + 2.5 < rect.y0 || sy - 2.5 > rect.y1))
    return true;
  double u = sx - 0.5, v = sy - 0.5;
  // As the general loop snaps them; below 2^52 floor(u + 0.5) is round(u) wherever the two are
  // within 1e-7 of u (they differ only at ties, which never snap), without a library call.
  if (const double r = floor_in_range(u + 0.5); std::abs(u - r) < 1e-7) u = r;
  if (const double r = floor_in_range(v + 0.5); std::abs(v - r) < 1e-7) v = r;
  const double fx = floor_in_range(u), fy = floor_in_range(v);
  const int64_t ix = static_cast<int64_t>(fx) - 1, iy = static_cast<int64_t>(fy) - 1;
  const std::array<float, 4> wx = catmull_rom_f(static_cast<float>(u - fx));
  const std::array<float, 4> wy = catmull_rom_f(static_cast<float>(v - fy));
  const SourceWindow& src = row.src;
  const geom::Rect& win = src.window;
  if (ix >= win.x0 && iy >= win.y0 && ix + 4 <= win.x1 && iy + 4 <= win.y1) {
    const float* base =
        src.values.data() + static_cast<size_t>(iy - win.y0) * row.stride + static_cast<size_t>(ix - win.x0) * 4;
    bicubic_rgba_sum(base, row.stride, wx, wy, row.alpha, dst);
  } else {
    // Near the window's edge: the neighbourhood gathered first, as the general loop does.
    alignas(16) float block[64];
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) src.fetch(ix + i, iy + j, block + (j * 4 + i) * 4);
    bicubic_rgba_sum(block, 16, wx, wy, row.alpha, dst);
  }
  return true;
}

template <bool Projective>
int64_t bicubic_rgba_row_scalar(const BicubicRow& row, const geom::Rect& part, float* dst) {
  for (int64_t x = part.x0; x < part.x1; ++x, dst += 4)
    if (!bicubic_rgba_pixel<Projective>(row, x, dst)) return x;
  return part.x1;
}

#if defined(__x86_64__)
// Four sample positions less the half pixel, each snapped to the nearest integer when within 1e-7 of
// it, as the general loop snaps them lane by lane.
[[gnu::target("avx2,fma")]] inline __m256d snapped_sample_position(__m256d s) {
  const __m256d snap = _mm256_set1_pd(1e-7), abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d u = _mm256_sub_pd(s, _mm256_set1_pd(0.5));
  const __m256d r = _mm256_round_pd(u, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_blendv_pd(u, r, _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(u, r), abs_mask), snap, _CMP_LT_OQ));
}

// Positions of four pixels of a row from `x`: where each one's neighbourhood starts and its
// offsets within the cell, and whether every tap of all four lies inside the window (which lies inside
// the source rectangle, so no pixel here is one the alpha test would skip; NaN fails the compares).
struct BicubicQuad {
  __m256d u, v, fx, fy;
  bool inside;
};

template <bool Projective>
[[gnu::target("avx2,fma")]] inline BicubicQuad bicubic_quad(const BicubicRow& row, int64_t x) {
  const geom::Matrix3& m = row.m;
  const geom::Rect& win = row.src.window;
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1), three = _mm256_set1_pd(3);
  const __m256d xc = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(static_cast<double>(x)), _mm256_set_pd(3, 2, 1, 0)), half);
  __m256d sx = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(m[0]), xc), _mm256_set1_pd(row.ry)),
                             _mm256_set1_pd(m[2]));
  __m256d sy = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(m[3]), xc), _mm256_set1_pd(row.qy)),
                             _mm256_set1_pd(m[5]));
  __m256d front = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  if constexpr (Projective) {
    // Lanes on or beyond the vanishing line fail `front` and go pixel by pixel; the divide is exact
    // IEEE division, as in map_point.
    const __m256d w = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(m[6]), xc), _mm256_set1_pd(row.wy)),
                                    _mm256_set1_pd(m[8]));
    front = _mm256_cmp_pd(w, _mm256_set1_pd(1e-12), _CMP_GT_OQ);
    sx = _mm256_div_pd(sx, w), sy = _mm256_div_pd(sy, w);
  }
  const __m256d u = snapped_sample_position(sx), v = snapped_sample_position(sy);
  const __m256d fx = _mm256_floor_pd(u), fy = _mm256_floor_pd(v);
  const __m256d inside = _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(fx, one), _mm256_set1_pd(win.x0), _CMP_GE_OQ),
                    _mm256_cmp_pd(_mm256_add_pd(fx, three), _mm256_set1_pd(win.x1), _CMP_LE_OQ)),
      _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(fy, one), _mm256_set1_pd(win.y0), _CMP_GE_OQ),
                    _mm256_cmp_pd(_mm256_add_pd(fy, three), _mm256_set1_pd(win.y1), _CMP_LE_OQ)));
  return {u, v, fx, fy, _mm256_movemask_pd(_mm256_and_pd(inside, front)) == 0xf};
}

// catmull_rom_f of eight offsets, lane by lane.
[[gnu::target("avx2,fma")]] inline void catmull_rom_8(__m256 t, __m256* w) {
  const __m256 c05 = _mm256_set1_ps(0.5f), c1 = _mm256_set1_ps(1.0f), c15 = _mm256_set1_ps(1.5f);
  const __m256 c2 = _mm256_set1_ps(2.0f), c25 = _mm256_set1_ps(2.5f), cn05 = _mm256_set1_ps(-0.5f);
  const __m256 cn15 = _mm256_set1_ps(-1.5f);
  w[0] = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(cn05, t), c1), t), c05), t);
  w[1] = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(c15, t), c25), t), t), c1);
  w[2] = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(cn15, t), c2), t), c05), t);
  w[3] = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(c05, t), c05), t), t);
}

// The N x N sums of eight four-sample pixels whose neighbourhoods start at `at` (rows `stride` floats
// apart) with their weights per axis in single lanes, two pixels in the halves of one register, then
// the general loop's normalisation, stored to `dst`. Additions and products are the scalar ones lane
// by lane (nothing is fused or reordered); four pairs keep four chains of dependent additions going.
template <int N>
[[gnu::target("avx2,fma")]] inline void rgba_pair_sums_avx2(const float* const* at, size_t stride,
                                                            const __m256* wx, const __m256* wy, bool alpha,
                                                            float* dst) {
  const __m256 min_alpha = _mm256_set1_ps(1e-7f), one_f = _mm256_set1_ps(1.0f);
  __m256 sum[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) {
    const size_t r = static_cast<size_t>(j) * stride;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
      // wx[i] * wy[j] of all eight pixels, then each pair's two values spread over its halves.
      const __m256 w = _mm256_mul_ps(wx[i], wy[j]);
#pragma GCC unroll 4
      for (int p = 0; p < 4; ++p) {
        const __m256i spread =
            _mm256_set_epi32(2 * p + 1, 2 * p + 1, 2 * p + 1, 2 * p + 1, 2 * p, 2 * p, 2 * p, 2 * p);
        sum[p] = _mm256_add_ps(
            sum[p], _mm256_mul_ps(_mm256_permutevar8x32_ps(w, spread),
                                  _mm256_loadu2_m128(at[2 * p + 1] + r + 4 * i, at[2 * p] + r + 4 * i)));
      }
    }
  }
  for (int p = 0; p < 4; ++p) {
    const __m256 total = _mm256_add_ps(_mm256_setzero_ps(), sum[p]);
    if (alpha) {
      const __m256 al = _mm256_permute_ps(total, 0xff);
      const __m256 colour = _mm256_div_ps(total, al);
      const __m256 out = _mm256_blend_ps(colour, _mm256_min_ps(al, one_f), 0x88);
      _mm256_storeu_ps(dst + 8 * p, _mm256_and_ps(out, _mm256_cmp_ps(al, min_alpha, _CMP_GT_OQ)));
    } else {
      _mm256_storeu_ps(dst + 8 * p, total);
    }
  }
}

// Eight pixels at a time: positions in double lanes, weights in single lanes, and the sums of two
// pixels in the two halves of one register; a block with any pixel near the window's edge goes pixel
// by pixel. Additions and products are the scalar ones lane by lane (nothing is fused or reordered).
template <bool Projective>
[[gnu::target("avx2,fma")]] int64_t bicubic_rgba_row_avx2(const BicubicRow& row, const geom::Rect& part, float* dst) {
  const geom::Rect& win = row.src.window;
  const __m256d one = _mm256_set1_pd(1);
  const float* values = row.src.values.data();
  const size_t stride = row.stride;
  int64_t x = part.x0;
  // Eight pixels a step: four pairs, so four chains of 16 dependent additions run side by side.
  for (; x + 8 <= part.x1; x += 8, dst += 32) {
    const BicubicQuad a = bicubic_quad<Projective>(row, x), b = bicubic_quad<Projective>(row, x + 4);
    if (!a.inside || !b.inside) {
      for (int k = 0; k < 8; ++k)
        if (!bicubic_rgba_pixel<Projective>(row, x + k, dst + k * 4)) return x + k;
      continue;
    }
    const __m256 tx = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(b.u, b.fx)), _mm256_cvtpd_ps(_mm256_sub_pd(a.u, a.fx)));
    const __m256 ty = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(b.v, b.fy)), _mm256_cvtpd_ps(_mm256_sub_pd(a.v, a.fy)));
    __m256 wx[4], wy[4];
    catmull_rom_8(tx, wx);
    catmull_rom_8(ty, wy);
    alignas(32) int32_t ix[8], iy[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ix),
                       _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_sub_pd(b.fx, one)), _mm256_cvttpd_epi32(_mm256_sub_pd(a.fx, one))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(iy),
                       _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_sub_pd(b.fy, one)), _mm256_cvttpd_epi32(_mm256_sub_pd(a.fy, one))));
    const float* at[8];
    for (int k = 0; k < 8; ++k)
      at[k] = values + static_cast<size_t>(iy[k] - win.y0) * stride + static_cast<size_t>(ix[k] - win.x0) * 4;
    rgba_pair_sums_avx2<4>(at, stride, wx, wy, row.alpha, dst);
  }
  for (; x < part.x1; ++x, dst += 4)
    if (!bicubic_rgba_pixel<Projective>(row, x, dst)) return x;
  return part.x1;
}
#endif

int64_t bicubic_rgba_row(const SourceWindow& src, const geom::Matrix3& m, const geom::Rect& rect, bool alpha,
                        const geom::Rect& part, int64_t y, float* out, VectorLevel level) {
  const double yc = static_cast<double>(y) + 0.5;
  const BicubicRow row{src, m, rect, alpha, static_cast<size_t>(src.window.width()) * 4, m[1] * yc, m[4] * yc, m[7] * yc};
  float* dst = out + static_cast<size_t>((y - part.y0) * part.width()) * 4;
  const bool projective = m[6] != 0 || m[7] != 0 || m[8] != 1;
#if defined(__x86_64__)
  if (level >= VectorLevel::Avx2)
    return projective ? bicubic_rgba_row_avx2<true>(row, part, dst) : bicubic_rgba_row_avx2<false>(row, part, dst);
#endif
  (void)level;
  return projective ? bicubic_rgba_row_scalar<true>(row, part, dst) : bicubic_rgba_row_scalar<false>(row, part, dst);
}

#if defined(__x86_64__)
// Positions of four pixels of a mesh warp's row from their source points (x, y pairs): the general
// loop's snap and floors lane by lane (as bicubic_quad takes them), and whether every bilinear tap of
// all four lies inside the window. A pixel without a point (NaN) fails the compares.
struct BilinearQuad {
  __m256d u, v, fx, fy;
  bool inside;
};

[[gnu::target("avx2,fma")]] inline BilinearQuad bilinear_quad(const double* points, const geom::Rect& win) {
  const __m256d two = _mm256_set1_pd(2);
  const __m256d a = _mm256_loadu_pd(points), b = _mm256_loadu_pd(points + 4);
  const __m256d sx = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xd8);
  const __m256d sy = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xd8);
  const __m256d u = snapped_sample_position(sx), v = snapped_sample_position(sy);
  const __m256d fx = _mm256_floor_pd(u), fy = _mm256_floor_pd(v);
  const __m256d inside =
      _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(fx, _mm256_set1_pd(win.x0), _CMP_GE_OQ),
                                  _mm256_cmp_pd(_mm256_add_pd(fx, two), _mm256_set1_pd(win.x1), _CMP_LE_OQ)),
                    _mm256_and_pd(_mm256_cmp_pd(fy, _mm256_set1_pd(win.y0), _CMP_GE_OQ),
                                  _mm256_cmp_pd(_mm256_add_pd(fy, two), _mm256_set1_pd(win.y1), _CMP_LE_OQ)));
  return {u, v, fx, fy, _mm256_movemask_pd(inside) == 0xf};
}

// Bilinear four-sample pixels of one row of a mesh warp's part, eight at a time, from the source points
// the fill left (`points` from the row's first pixel): weights, sums and normalisation as the general
// loop forms them (bilinear_rgba_sum's order). A block with a pixel that has no point or whose taps
// leave the window goes through `pixel`, the general loop.
template <typename Pixel>
[[gnu::target("avx2,fma")]] void bilinear_points_row_avx2(const SourceWindow& src, const double* points,
                                                          const geom::Rect& part, int64_t y, bool alpha,
                                                          float* dst, Pixel& pixel) {
  const geom::Rect& win = src.window;
  const float* values = src.values.data();
  const size_t stride = static_cast<size_t>(win.width()) * 4;
  const __m256 one_f = _mm256_set1_ps(1.0f);
  int64_t x = part.x0;
  for (; x + 8 <= part.x1; x += 8, dst += 32, points += 16) {
    const BilinearQuad a = bilinear_quad(points, win), b = bilinear_quad(points + 8, win);
    if (!a.inside || !b.inside) {
      for (int k = 0; k < 8; ++k) pixel(x + k, y);
      continue;
    }
    const __m256 tx =
        _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(b.u, b.fx)), _mm256_cvtpd_ps(_mm256_sub_pd(a.u, a.fx)));
    const __m256 ty =
        _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(b.v, b.fy)), _mm256_cvtpd_ps(_mm256_sub_pd(a.v, a.fy)));
    const __m256 wx[2] = {_mm256_sub_ps(one_f, tx), tx}, wy[2] = {_mm256_sub_ps(one_f, ty), ty};
    alignas(32) int32_t ix[8], iy[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ix),
                       _mm256_set_m128i(_mm256_cvttpd_epi32(b.fx), _mm256_cvttpd_epi32(a.fx)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(iy),
                       _mm256_set_m128i(_mm256_cvttpd_epi32(b.fy), _mm256_cvttpd_epi32(a.fy)));
    const float* at[8];
    for (int k = 0; k < 8; ++k)
      at[k] = values + static_cast<size_t>(iy[k] - win.y0) * stride + static_cast<size_t>(ix[k] - win.x0) * 4;
    rgba_pair_sums_avx2<2>(at, stride, wx, wy, alpha, dst);
  }
  for (; x < part.x1; ++x) pixel(x, y);
}
#endif

// Resamples one destination part whose pixels read the source at `position(x, y)` (the source point of
// the pixel centre, or not ok for none), buffering the source window `need` when it is small enough.
// Pixels without a position read `outside`. `map`, when given, is the map behind `position`:
// bicubic four-sample rows then take the fixed-tap row kernel. `points`, when given, holds the source
// point (x, y) of every pixel of `part` row by row, NaN for none, as `position` reads them: bilinear
// four-sample rows then take the mesh row kernel.
template <typename Position>
void sample_part(const Surface& source, const geom::Rect& rect, Interpolation interpolation,
                 const std::vector<float>& outside, const geom::Rect& part, const geom::Rect& need,
                 Position&& position, const geom::Matrix3* map, VectorLevel level, std::vector<float>& out,
                 const double* points = nullptr) {
  const PixelFormat f = source.format;
  const size_t spp = samples_per_pixel(f);
  const size_t colours = channel_count(f.mode);
  SourceWindow src{&source, rect, {}, {}, outside, spp, f.alpha};
  // The window's buffer goes back to the thread for its next part: fresh pages for every part cost
  // about as much as the sums.
  thread_local std::vector<float> spare;
  if (need.area() <= kMaxPartSourcePixels) {
    src.values = std::move(spare);
    if (read_region_into(source, need, src.values)) {
      src.window = need;
      if (f.alpha) premultiply_window(src.values, spp, level);
    } else {
      src.values.clear();
    }
  }
  const bool row_kernel = map && taps_of(interpolation) == 4 && spp == 4 && !src.values.empty();
  const int taps = taps_of(interpolation);
  const size_t stride = static_cast<size_t>(src.window.width()) * spp;
  out.assign(static_cast<size_t>(part.area()) * spp, 0.0f);
  std::vector<float> block(16 * spp);
  float acc[5];
  // One pixel of the general loop.
  const auto pixel = [&](int64_t x, int64_t y) {
    float* dst = out.data() + static_cast<size_t>((y - part.y0) * part.width() + (x - part.x0)) * spp;
    const Mapped s = position(x, y);
    if (!s.ok) {
      std::copy_n(outside.data(), spp, dst);
      return;
    }
    // With alpha, a pixel whose taps all lie outside the source reads transparent: it stays zero.
    if (f.alpha && (s.x + 2.5 < rect.x0 || s.x - 2.5 > rect.x1 || s.y + 2.5 < rect.y0 || s.y - 2.5 > rect.y1))
      return;
    // The neighbourhood's first pixel and the weights along each axis. Below 1e15 the floors and the
    // snap go through floor_in_range (the same values, as in the row kernel) instead of library calls.
    const bool small = std::abs(s.x) < 1e15 && std::abs(s.y) < 1e15;
    int64_t ix = 0, iy = 0;
    std::array<float, 4> wx{1, 0, 0, 0}, wy{1, 0, 0, 0};
    if (taps == 1) {
      ix = static_cast<int64_t>(small ? floor_in_range(s.x) : std::floor(s.x));
      iy = static_cast<int64_t>(small ? floor_in_range(s.y) : std::floor(s.y));
    } else {
      double u = s.x - 0.5, v = s.y - 0.5;
      // A position within rounding of a pixel centre reads that pixel alone, so a map that keeps
      // pixels in place (a mesh of an unmoved grid) gives them back unchanged.
      if (small) {
        if (const double r = floor_in_range(u + 0.5); std::abs(u - r) < 1e-7) u = r;
        if (const double r = floor_in_range(v + 0.5); std::abs(v - r) < 1e-7) v = r;
      } else {
        if (std::abs(u - std::round(u)) < 1e-7) u = std::round(u);
        if (std::abs(v - std::round(v)) < 1e-7) v = std::round(v);
      }
      const double fx = small ? floor_in_range(u) : std::floor(u),
                   fy = small ? floor_in_range(v) : std::floor(v);
      ix = static_cast<int64_t>(fx) - (taps == 4 ? 1 : 0);
      iy = static_cast<int64_t>(fy) - (taps == 4 ? 1 : 0);
      if (taps == 2) {
        const float tx = static_cast<float>(u - fx), ty = static_cast<float>(v - fy);
        wx = {1 - tx, tx, 0, 0};
        wy = {1 - ty, ty, 0, 0};
      } else {
        wx = catmull_rom_f(static_cast<float>(u - fx));
        wy = catmull_rom_f(static_cast<float>(v - fy));
      }
    }
    std::fill_n(acc, spp, 0.0f);
    const geom::Rect& win = src.window;
    if (!src.values.empty() && ix >= win.x0 && iy >= win.y0 && ix + taps <= win.x1 && iy + taps <= win.y1) {
      const float* base = src.values.data() + static_cast<size_t>(iy - win.y0) * stride +
                          static_cast<size_t>(ix - win.x0) * spp;
      // Four samples a pixel with alpha only beside three colours: the vector sums write the pixel.
      if (spp == 4 && (!f.alpha || colours == 3) && taps > 1) {
        if (taps == 4)
          bicubic_rgba_sum(base, stride, wx, wy, f.alpha, dst);
        else
          bilinear_rgba_sum(base, stride, wx, wy, f.alpha, dst);
        return;
      }
      sum_taps_any(base, stride, spp, wx.data(), wy.data(), taps, acc);
    } else {
      // Near the source's edge: gather the neighbourhood first, then the same sums.
      for (int j = 0; j < taps; ++j)
        for (int i = 0; i < taps; ++i)
          src.fetch(ix + i, iy + j,
                    block.data() + (static_cast<size_t>(j) * taps + static_cast<size_t>(i)) * spp);
      sum_taps_any(block.data(), static_cast<size_t>(taps) * spp, spp, wx.data(), wy.data(), taps, acc);
    }
    if (f.alpha) {
      const float a = acc[spp - 1];
      if (!(a > 1e-7f)) return;  // stays all zero: transparent
      for (size_t c = 0; c < colours; ++c) dst[c] = acc[c] / a;
      dst[spp - 1] = std::min(a, 1.0f);
    } else {
      std::copy_n(acc, spp, dst);
    }
  };
  [[maybe_unused]] const bool points_kernel = points && level >= VectorLevel::Avx2 && taps == 2 && spp == 4 &&
                                              (!f.alpha || colours == 3) && !src.values.empty();
  for (int64_t y = part.y0; y < part.y1; ++y) {
    int64_t x = part.x0;
    if (row_kernel) x = bicubic_rgba_row(src, *map, rect, f.alpha, part, y, out.data(), level);
#if defined(__x86_64__)
    if (points_kernel) {
      const size_t row = static_cast<size_t>(y - part.y0) * static_cast<size_t>(part.width());
      bilinear_points_row_avx2(src, points + row * 2, part, y, f.alpha, out.data() + row * spp, pixel);
      continue;
    }
#endif
    for (; x < part.x1; ++x) pixel(x, y);
  }
  if (!src.values.empty()) spare = std::move(src.values);
}

// Resamples one destination part; false when its preimage misses the source, leaving `out` unset.
bool warp_part(const Surface& source, const geom::Rect& rect, const geom::Matrix3& inverse,
               Interpolation interpolation, const std::vector<float>& outside, const geom::Rect& part,
               VectorLevel level, bool row_kernels, std::vector<float>& out) {
  const int margin = interpolation == Interpolation::Bicubic ? 3 : 2;
  // The preimage of the part's corners bounds the preimage of the whole part while all lie in front of
  // the vanishing line; otherwise the whole source rectangle may be read.
  geom::Rect need = rect;
  {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    bool all = true;
    for (const auto& [cx, cy] : {std::pair<double, double>{part.x0, part.y0}, {part.x1, part.y0},
                                 {part.x1, part.y1}, {part.x0, part.y1}}) {
      const Mapped p = map_point(inverse, cx, cy);
      all = all && p.ok;
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    if (all) {
      need = geom::rect_intersect(rect, {clamp_i32(std::floor(x0) - margin), clamp_i32(std::floor(y0) - margin),
                                         clamp_i32(std::ceil(x1) + margin), clamp_i32(std::ceil(y1) + margin)});
      if (need.empty()) return false;
    }
  }
  sample_part(source, rect, interpolation, outside, part, need,
              [&](int64_t x, int64_t y) {
                return map_point(inverse, static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
              },
              row_kernels ? &inverse : nullptr, level, out);
  return true;
}

// A map that moves whole pixels (a turn by a multiple of 90 degrees or a flip, then a whole-pixel
// shift) done as the canvas turns do it: tiles moved, no sample computed, exact. None for any other map,
// or when the content reaches outside `rect` (which the resampling would leave out).
std::optional<Surface> whole_pixel_move(const Surface& source, const geom::Rect& rect, const geom::Matrix3& m) {
  if (m[6] != 0 || m[7] != 0 || m[8] != 1) return std::nullopt;
  const double e = m[2], f = m[5];
  constexpr double kLimit = 1073741824.0;  // 2^30: shifts and turn sizes stay inside the 32-bit plane
  if (e != std::floor(e) || f != std::floor(f) || std::abs(e) > kLimit || std::abs(f) > kLimit) return std::nullopt;
  const geom::Rect content = surface_content_bounds(source);
  if (content.empty() || geom::rect_intersect(content, rect) != content) return std::nullopt;
  const int32_t ie = static_cast<int32_t>(e), jf = static_cast<int32_t>(f);
  const auto [a, c, b, d] = std::array<double, 4>{m[0], m[1], m[3], m[4]};
  auto turned = [&](uint8_t kind, int32_t w, int32_t h, int32_t dx, int32_t dy) {
    return offset_surface(transform_surface(source, Orientation{w, h, kind}), dx, dy);
  };
  // Pixel centres: x' + 0.5 = a (x + 0.5) + c (y + 0.5) + e, likewise y'.
  if (a == 1 && d == 1 && b == 0 && c == 0) return offset_surface(source, ie, jf);
  if (a == -1 && d == 1 && b == 0 && c == 0) return turned(Orientation::FlipHorizontal, ie, 0, 0, jf);
  if (a == 1 && d == -1 && b == 0 && c == 0) return turned(Orientation::FlipVertical, 0, jf, ie, 0);
  if (a == -1 && d == -1 && b == 0 && c == 0) return turned(Orientation::Rotate180, ie, jf, 0, 0);
  if (a == 0 && d == 0 && b == 1 && c == -1) return turned(Orientation::Rotate90Clockwise, 0, ie, 0, jf);
  if (a == 0 && d == 0 && b == -1 && c == 1) return turned(Orientation::Rotate90CounterClockwise, jf, 0, ie, 0);
  return std::nullopt;
}

// The pixels of `surface` inside `bounds` with an alpha of 1 beside them; elsewhere the default pixel,
// opaque with `opaque_default`, else transparent black.
Surface with_alpha(const Surface& surface, const geom::Rect& bounds, bool opaque_default) {
  const PixelFormat f = surface.format;
  const PixelFormat carried_format{f.mode, f.sample, true};
  std::vector<float> fill;
  if (opaque_default) {
    fill = default_pixel_values(surface);
    fill.push_back(1.0f);
  }
  Surface carried = opaque_default ? new_surface_with_default(carried_format, fill) : new_surface(carried_format);
  const size_t spp = samples_per_pixel(f), cspp = spp + 1;
  std::vector<float> buffer;
  for_each_tile_row_band(bounds, [&](const geom::Rect& band) {
    auto v = read_region(surface, band);
    if (!v) return;
    buffer.assign(static_cast<size_t>(band.area()) * cspp, 1.0f);
    for (size_t j = 0; j < band.area(); ++j) std::copy_n(v->data() + j * spp, spp, buffer.data() + j * cspp);
    (void)write_region(carried, band, buffer);
  });
  return carried;
}

// A triangle's destination box, widened by the half pixel the fill tests pixel centres against.
struct TriangleBox {
  double x0, y0, x1, y1;
};

TriangleBox box_of(const WarpMesh& mesh, const MeshTriangle& t) {
  const MeshVertex& a = mesh.vertices[t.v[0]];
  const MeshVertex& b = mesh.vertices[t.v[1]];
  const MeshVertex& c = mesh.vertices[t.v[2]];
  return {std::min({a.dx, b.dx, c.dx}) - 0.5, std::min({a.dy, b.dy, c.dy}) - 0.5,
          std::max({a.dx, b.dx, c.dx}) + 0.5, std::max({a.dy, b.dy, c.dy}) + 0.5};
}

// The tile indices (column or row) a box's span [lo, hi] touches within [first, last] of the destination.
std::pair<int64_t, int64_t> tile_span(double lo, double hi, int32_t first, int32_t last) {
  const double a = std::max(std::floor(lo), static_cast<double>(first)), b = std::min(std::ceil(hi), static_cast<double>(last));
  if (!(a <= b)) return {1, 0};
  return {static_cast<int64_t>(a) >> kTileShift, static_cast<int64_t>(b) >> kTileShift};
}

#if defined(__x86_64__)
// The fill of one triangle's run along a row, four pixels at a time: the scalar loop's weights, test
// and source points in its order of operations lane by lane (IEEE division, nothing fused; the row's
// constant products are the ones the scalar loop forms), stored only where the test accepts. `row`
// holds the part row's points from its first column `x0`. Returns `end`.
[[gnu::target("avx2,fma")]] int64_t fill_triangle_run_avx2(const MeshVertex& a, const MeshVertex& b,
                                                           const MeshVertex& c, double d, double qy,
                                                           int64_t x, int64_t end, int64_t x0, double* row) {
  const __m256d cdy = _mm256_set1_pd(c.dy - a.dy), bdy = _mm256_set1_pd(b.dy - a.dy);
  const __m256d tb = _mm256_set1_pd((c.dx - a.dx) * (qy - a.dy)),
                tc = _mm256_set1_pd((qy - a.dy) * (b.dx - a.dx));
  const __m256d vd = _mm256_set1_pd(d), adx = _mm256_set1_pd(a.dx), one = _mm256_set1_pd(1.0);
  const __m256d limit = _mm256_set1_pd(-1e-9), steps = _mm256_set_pd(3.5, 2.5, 1.5, 0.5);
  const __m256d asx = _mm256_set1_pd(a.sx), bsx = _mm256_set1_pd(b.sx), csx = _mm256_set1_pd(c.sx);
  const __m256d asy = _mm256_set1_pd(a.sy), bsy = _mm256_set1_pd(b.sy), csy = _mm256_set1_pd(c.sy);
  const __m256d lanes = _mm256_set_pd(3, 2, 1, 0);
  for (; x < end; x += 4) {
    // x + k + 0.5 exactly, as the scalar loop forms it for each pixel; lanes past the run's end are
    // left out of the stores (a masked store touches nothing there).
    const __m256d inside = _mm256_cmp_pd(lanes, _mm256_set1_pd(static_cast<double>(end - x)), _CMP_LT_OQ);
    const __m256d qxa = _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(static_cast<double>(x)), steps), adx);
    const __m256d wb = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(cdy, qxa), tb), vd);
    const __m256d wc = _mm256_div_pd(_mm256_sub_pd(tc, _mm256_mul_pd(qxa, bdy)), vd);
    const __m256d wa = _mm256_sub_pd(_mm256_sub_pd(one, wb), wc);
    // The scalar loop skips a pixel when a weight is below the limit, so NaN weights pass.
    const __m256d ok = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(wa, limit, _CMP_NLT_UQ), _mm256_cmp_pd(wb, limit, _CMP_NLT_UQ)),
        _mm256_and_pd(_mm256_cmp_pd(wc, limit, _CMP_NLT_UQ), inside));
    if (_mm256_movemask_pd(ok) == 0) continue;
    const __m256d px =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wa, asx), _mm256_mul_pd(wb, bsx)), _mm256_mul_pd(wc, csx));
    const __m256d py =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wa, asy), _mm256_mul_pd(wb, bsy)), _mm256_mul_pd(wc, csy));
    const __m256d lo = _mm256_unpacklo_pd(px, py), hi = _mm256_unpackhi_pd(px, py);
    double* at = row + static_cast<size_t>(x - x0) * 2;
    _mm256_maskstore_pd(at, _mm256_castpd_si256(_mm256_permute4x64_pd(ok, 0x50)),
                        _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_maskstore_pd(at + 4, _mm256_castpd_si256(_mm256_permute4x64_pd(ok, 0xfa)),
                        _mm256_permute2f128_pd(lo, hi, 0x31));
  }
  return end;
}
#endif

#if defined(__x86_64__)
// A part's points set to none (NaN), four doubles a store.
[[gnu::target("avx2,fma")]] void clear_points_avx2(double* points, size_t count) {
  const __m256d none = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
  size_t k = 0;
  for (; k + 4 <= count; k += 4) _mm256_storeu_pd(points + k, none);
  for (; k < count; ++k) points[k] = std::numeric_limits<double>::quiet_NaN();
}

// The bounds of the points that are set (x not NaN; a NaN y is passed over, as std::min and std::max
// pass it over), two points a register: min_pd and max_pd keep the accumulator where the candidate is
// NaN, as the scalar scan keeps its bound. Returns where the scalar scan goes on.
[[gnu::target("avx2,fma")]] size_t point_bounds_avx2(const double* points, size_t count, double& x0,
                                                     double& y0, double& x1, double& y1) {
  const __m256d none = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
  __m256d lo = _mm256_set_pd(y0, x0, y0, x0), hi = _mm256_set_pd(y1, x1, y1, x1);
  size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d v = _mm256_loadu_pd(points + k);
    // Each point's x test spread over its y as well.
    const __m256d unset = _mm256_permute_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q), 0x0);
    const __m256d c = _mm256_blendv_pd(v, none, unset);
    lo = _mm256_min_pd(c, lo), hi = _mm256_max_pd(c, hi);
  }
  alignas(32) double l[4], h[4];
  _mm256_store_pd(l, lo), _mm256_store_pd(h, hi);
  x0 = std::min(l[0], l[2]), y0 = std::min(l[1], l[3]), x1 = std::max(h[0], h[2]), y1 = std::max(h[1], h[3]);
  return k;
}

#endif

// One destination part of a mesh warp: fills the part's triangles with their source points (the later
// triangle wins where they overlap), then samples where a point was set. False when nothing lands.
bool mapped_part(const Surface& source, const geom::Rect& rect, Interpolation interpolation,
                 const WarpMesh& mesh, const std::vector<size_t>& triangles,
                 const std::vector<float>& outside, const geom::Rect& part, VectorLevel level,
                 std::vector<float>& out) {
  if (triangles.empty()) return false;
  const size_t w = static_cast<size_t>(part.width());
  // Reused by the thread's next part: a fresh buffer's pages cost about as much as the fill.
  thread_local std::vector<double> points;
  [[maybe_unused]] const bool avx2 = level >= VectorLevel::Avx2;
  const size_t count = static_cast<size_t>(part.area()) * 2;
#if defined(__x86_64__)
  if (avx2) {
    points.resize(count);
    clear_points_avx2(points.data(), count);
  } else
#endif
    points.assign(count, std::numeric_limits<double>::quiet_NaN());
  for (const size_t t : triangles) {
    const MeshVertex& a = mesh.vertices[mesh.triangles[t].v[0]];
    const MeshVertex& b = mesh.vertices[mesh.triangles[t].v[1]];
    const MeshVertex& c = mesh.vertices[mesh.triangles[t].v[2]];
    const double d = (b.dx - a.dx) * (c.dy - a.dy) - (b.dy - a.dy) * (c.dx - a.dx);
    if (!(std::abs(d) >= 1e-12)) continue;
    const TriangleBox box = box_of(mesh, mesh.triangles[t]);
    const int64_t x0 = static_cast<int64_t>(std::max(static_cast<double>(part.x0), std::floor(box.x0)));
    const int64_t x1 = static_cast<int64_t>(std::min(static_cast<double>(part.x1), std::ceil(box.x1)));
    const int64_t y0 = static_cast<int64_t>(std::max(static_cast<double>(part.y0), std::floor(box.y0)));
    const int64_t y1 = static_cast<int64_t>(std::min(static_cast<double>(part.y1), std::ceil(box.y1)));
    // Along a row each weight is linear in x, so the pixels the exact test below can accept form one
    // run. It is found from the weights' slopes and widened by two pixels plus what the rounding of the
    // weights (bounded by `slack`, in weight units) could move it, so the run only spares the test
    // pixels it would refuse; a nearly flat slope then restricts nothing.
    const double kb = (c.dy - a.dy) / d, kc = -(b.dy - a.dy) / d, ka = -(kb + kc);
    const double reach =
        std::max({std::abs(x0 - a.dx), std::abs(x1 - a.dx), std::abs(y0 - a.dy), std::abs(y1 - a.dy)}) + 1;
    const double slack =
        1e-13 *
        ((std::abs(c.dy - a.dy) + std::abs(c.dx - a.dx) + std::abs(b.dy - a.dy) + std::abs(b.dx - a.dx)) *
             reach / std::abs(d) +
         1);
    // The run is only a bound, so its arithmetic may round differently from the test: reciprocals
    // stand in for the divisions, and the widening (also covering those) is set once per triangle.
    const double inv_d = 1 / d, slopes[3] = {ka, kb, kc};
    double inv_k[3], widen[3];
    for (int e = 0; e < 3; ++e) inv_k[e] = 1 / slopes[e], widen[e] = 2 + slack * std::abs(inv_k[e]);
    for (int64_t y = y0; y < y1; ++y) {
      const double qy = static_cast<double>(y) + 0.5;
      const double q0 = static_cast<double>(x0) + 0.5;
      const double wb0 = ((c.dy - a.dy) * (q0 - a.dx) - (c.dx - a.dx) * (qy - a.dy)) * inv_d;
      const double wc0 = ((qy - a.dy) * (b.dx - a.dx) - (q0 - a.dx) * (b.dy - a.dy)) * inv_d;
      const double w0[3] = {1.0 - wb0 - wc0, wb0, wc0};
      double lo = static_cast<double>(x0), hi = static_cast<double>(x1);
      for (int e = 0; e < 3; ++e) {
        // w0 + k (x - x0) >= -1e-9 where x lies beyond `at`; a zero or non-finite slope restricts nothing.
        const double at = static_cast<double>(x0) + (-1e-9 - w0[e]) * inv_k[e];
        if (!std::isfinite(at) || !(widen[e] < 1e9)) continue;
        if (slopes[e] > 0) lo = std::max(lo, std::floor(at - widen[e]));
        if (slopes[e] < 0) hi = std::min(hi, std::ceil(at + widen[e]));
      }
      if (!(lo < hi)) continue;
      int64_t x = static_cast<int64_t>(lo);
      const int64_t xe = static_cast<int64_t>(hi);
#if defined(__x86_64__)
      if (avx2)
        x = fill_triangle_run_avx2(a, b, c, d, qy, x, xe, part.x0,
                                   points.data() + static_cast<size_t>(y - part.y0) * w * 2);
#endif
      for (; x < xe; ++x) {
        const double qx = static_cast<double>(x) + 0.5;
        const double wb = ((c.dy - a.dy) * (qx - a.dx) - (c.dx - a.dx) * (qy - a.dy)) / d;
        const double wc = ((qy - a.dy) * (b.dx - a.dx) - (qx - a.dx) * (b.dy - a.dy)) / d;
        const double wa = 1.0 - wb - wc;
        if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
        double* p = points.data() + (static_cast<size_t>(y - part.y0) * w + static_cast<size_t>(x - part.x0)) * 2;
        p[0] = wa * a.sx + wb * b.sx + wc * c.sx;
        p[1] = wa * a.sy + wb * b.sy + wc * c.sy;
      }
    }
  }
  double bx0 = std::numeric_limits<double>::infinity(), by0 = bx0, bx1 = -bx0, by1 = -bx0;
  size_t scanned = 0;
#if defined(__x86_64__)
  if (avx2) scanned = point_bounds_avx2(points.data(), count, bx0, by0, bx1, by1);
#endif
  for (size_t k = scanned; k < count; k += 2) {
    if (std::isnan(points[k])) continue;
    bx0 = std::min(bx0, points[k]), bx1 = std::max(bx1, points[k]);
    by0 = std::min(by0, points[k + 1]), by1 = std::max(by1, points[k + 1]);
  }
  if (!(bx0 <= bx1)) return false;
  const geom::Rect need = geom::rect_intersect(
      rect, {clamp_i32(std::floor(bx0) - 3), clamp_i32(std::floor(by0) - 3), clamp_i32(std::ceil(bx1) + 3),
             clamp_i32(std::ceil(by1) + 3)});
  if (need.empty()) return false;
  sample_part(
      source, rect, interpolation, outside, part, need,
      [&](int64_t x, int64_t y) {
        const double* p =
            points.data() + (static_cast<size_t>(y - part.y0) * w + static_cast<size_t>(x - part.x0)) * 2;
        return std::isnan(p[0]) ? Mapped{} : Mapped{p[0], p[1], true};
      },
      nullptr, level, out, points.data());
  return true;
}

}  // namespace

std::optional<geom::Rect> projective_bounds(const geom::Rect& rect, const geom::Matrix3& matrix) {
  if (rect.empty()) return geom::Rect{};
  const geom::Matrix3 m = normalised(matrix, rect);
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto& [cx, cy] : {std::pair<double, double>{rect.x0, rect.y0}, {rect.x1, rect.y0},
                               {rect.x1, rect.y1}, {rect.x0, rect.y1}}) {
    const Mapped p = map_point(m, cx, cy);
    if (!p.ok) return std::nullopt;
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  constexpr double kLow = std::numeric_limits<int32_t>::min(), kHigh = std::numeric_limits<int32_t>::max();
  const double l = std::floor(x0) - 1, t = std::floor(y0) - 1, r = std::ceil(x1) + 1, b = std::ceil(y1) + 1;
  if (l < kLow || t < kLow || r > kHigh || b > kHigh) return std::nullopt;
  return geom::Rect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r), static_cast<int32_t>(b)};
}

Surface warp_surface_projective(const Surface& source, const geom::Rect& rect, const geom::Matrix3& matrix,
                                Interpolation interpolation, VectorLevel level, bool row_kernels) {
  level = std::min(level, best_vector_level());
  Surface out = new_surface(source.format);
  out.default_pixel = source.default_pixel;
  if (rect.empty()) return out;
  const geom::Matrix3 m = normalised(matrix, rect);
  const auto inverse = geom::invert_matrix3(m);
  const auto dest = projective_bounds(rect, m);
  if (!inverse || !dest || dest->empty()) return out;
  if (auto moved = whole_pixel_move(source, rect, m)) {
    drop_default_tiles(*moved);
    return std::move(*moved);
  }
  std::vector<float> outside = default_pixel_values(source);
  if (source.format.alpha) std::fill(outside.begin(), outside.end(), 0.0f);
  // Every part is one destination tile's share of the rectangle: all of them resample on the pool at
  // once, each straight into a tile of its own (a one-tile surface, so the samples are encoded there
  // too), and only the finished tiles are put in place in order. Memory stays near the destination's
  // own size, with one float buffer per busy thread.
  std::vector<geom::Rect> parts;
  for_each_tile_row_band(*dest, [&](const geom::Rect& band) {
    for (int64_t tx = int64_t{band.x0} >> kTileShift; tx <= (int64_t{band.x1} - 1) >> kTileShift; ++tx)
      parts.push_back(geom::rect_intersect(band, tile_area({static_cast<int32_t>(tx), band.y0 >> kTileShift})));
  });
  std::vector<Surface> made(parts.size());
  tbb::parallel_for(size_t{0}, parts.size(), [&](size_t k) {
    thread_local std::vector<float> values;
    if (!warp_part(source, rect, *inverse, interpolation, outside, parts[k], level, row_kernels, values)) return;
    Surface one = new_surface(source.format);
    one.default_pixel = source.default_pixel;
    if (!write_region(one, parts[k], values)) return;
    drop_default_tiles(one);
    made[k] = std::move(one);
  });
  for (Surface& one : made)
    for (const auto& [key, tile] : one.tiles) out.tiles.emplace(key, tile);
  return out;
}

namespace {

// A single-channel surface's content carried with a coverage of 1 beside it over a transparent default,
// warped by `warp`, then blended against the default value where the coverage thins out at the edges.
template <typename Warp>
Surface warp_with_coverage(const Surface& surface, Warp&& warp) {
  const PixelFormat f = surface.format;
  Surface out = new_surface(f);
  out.default_pixel = surface.default_pixel;
  const geom::Rect bounds = surface_content_bounds(surface);
  if (bounds.empty()) return out;
  const size_t spp = samples_per_pixel(f);
  const float d = default_pixel_values(surface).front();
  const Surface carried = with_alpha(surface, bounds, false);
  const size_t cspp = samples_per_pixel(carried.format);
  std::vector<float> buffer;
  const Surface warped = warp(carried, bounds);
  for_each_tile_row_band(surface_content_bounds(warped), [&](const geom::Rect& band) {
    auto w = read_region(warped, band);
    if (!w) return;
    buffer.assign(static_cast<size_t>(band.area()) * spp, d);
    for (size_t j = 0; j < band.area(); ++j) {
      const float a = (*w)[j * cspp + cspp - 1];
      buffer[j * spp] = (1.0f - a) * d + (*w)[j * cspp] * a;
    }
    (void)write_region(out, band, buffer);
  });
  drop_default_tiles(out);
  return out;
}

}  // namespace

Surface transform_surface(const Surface& surface, const geom::Matrix3& matrix, Interpolation interpolation) {
  return warp_with_coverage(surface, [&](const Surface& carried, const geom::Rect& bounds) {
    return warp_surface_projective(carried, bounds, matrix, interpolation);
  });
}

Surface warp_surface_mapped(const Surface& surface, const PointMapping& mapping, Interpolation interpolation) {
  return warp_with_coverage(surface, [&](const Surface& carried, const geom::Rect& bounds) {
    return resample_mapped(carried, bounds, mapping, interpolation);
  });
}

WarpMesh mapped_grid(const geom::Rect& rect, const PointMapping& mapping) {
  WarpMesh mesh;
  if (rect.empty()) return mesh;
  const double w = rect.width(), h = rect.height();
  const auto cells = [](double extent) {
    return static_cast<uint64_t>(std::clamp(std::ceil(extent * 0.25), 1.0, 512.0));
  };
  const uint64_t cols = cells(w), rows = cells(h);
  mesh.vertices.reserve((rows + 1) * (cols + 1));
  for (uint64_t j = 0; j <= rows; ++j)
    for (uint64_t k = 0; k <= cols; ++k) {
      const double sx = static_cast<double>(k) * w / static_cast<double>(cols) + rect.x0;
      const double sy = static_cast<double>(j) * h / static_cast<double>(rows) + rect.y0;
      const geom::Point p = mapping(sx, sy);
      mesh.vertices.push_back({p.x, p.y, sx, sy});
    }
  mesh.triangles.reserve(rows * cols * 2);
  for (uint64_t j = 0; j < rows; ++j)
    for (uint64_t k = 0; k < cols; ++k) {
      const uint64_t d = j * (cols + 1) + k;
      mesh.triangles.push_back({{d, d + 1, d + cols + 2}});
      mesh.triangles.push_back({{d, d + cols + 2, d + cols + 1}});
    }
  return mesh;
}

namespace {

// The destination area of the listed triangles (every triangle when `only` is null), confined to +-2^20
// pixels; none when a vertex lands on a non-finite point.
std::optional<geom::Rect> triangle_bounds(const WarpMesh& mesh, const std::vector<size_t>* only) {
  const size_t n = only ? only->size() : mesh.triangles.size();
  if (n == 0) return geom::Rect{};
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (size_t k = 0; k < n; ++k)
    for (const uint64_t i : mesh.triangles[only ? (*only)[k] : k].v) {
      const MeshVertex& p = mesh.vertices[i];
      if (!std::isfinite(p.dx) || !std::isfinite(p.dy)) return std::nullopt;
      x0 = std::min(x0, p.dx), y0 = std::min(y0, p.dy), x1 = std::max(x1, p.dx), y1 = std::max(y1, p.dy);
    }
  // Destinations stay within 2^20 pixels of the origin, which every canvas fits in.
  static constexpr double kReach = 1048576.0;
  const auto low = [](double v) { return static_cast<int32_t>(std::floor(std::clamp(v, -kReach, kReach))) - 1; };
  const auto high = [](double v) { return static_cast<int32_t>(std::ceil(std::clamp(v, -kReach, kReach))) + 1; };
  return geom::Rect{low(x0), low(y0), high(x1), high(y1)};
}

// The triangles whose source points come within 3 pixels (the reach of every interpolation) of `content`,
// in mesh order. The others could only write transparent pixels, and a warp box far larger than the
// content would otherwise ask for work over its whole destination.
std::vector<size_t> triangles_reading(const WarpMesh& mesh, const geom::Rect& content) {
  std::vector<size_t> out;
  if (content.empty()) return out;
  const double cx0 = double(content.x0) - 3, cy0 = double(content.y0) - 3;
  const double cx1 = double(content.x1) + 3, cy1 = double(content.y1) + 3;
  for (size_t t = 0; t < mesh.triangles.size(); ++t) {
    const MeshVertex& a = mesh.vertices[mesh.triangles[t].v[0]];
    const MeshVertex& b = mesh.vertices[mesh.triangles[t].v[1]];
    const MeshVertex& c = mesh.vertices[mesh.triangles[t].v[2]];
    const double sx0 = std::min({a.sx, b.sx, c.sx}), sx1 = std::max({a.sx, b.sx, c.sx});
    const double sy0 = std::min({a.sy, b.sy, c.sy}), sy1 = std::max({a.sy, b.sy, c.sy});
    // A NaN source point fails every comparison and drops the triangle: it reads nothing.
    if (sx1 >= cx0 && sx0 <= cx1 && sy1 >= cy0 && sy0 <= cy1) out.push_back(t);
  }
  return out;
}

}  // namespace

std::optional<geom::Rect> mapped_warp_bounds(const WarpMesh& mesh) {
  return triangle_bounds(mesh, nullptr);
}

Surface render_mapped_warp(const Surface& source, const geom::Rect& rect, const WarpMesh& mesh,
                           Interpolation interpolation, VectorLevel level) {
  level = std::min(level, best_vector_level());
  Surface out = new_surface({source.format.mode, source.format.sample, true});
  if (rect.empty() || mesh.triangles.empty()) return out;
  if (!mapped_warp_bounds(mesh)) return out;
  Surface carried;
  const Surface* from = &source;
  if (!source.format.alpha) {
    carried = with_alpha(source, geom::rect_intersect(surface_content_bounds(source), rect), true);
    from = &carried;
  }
  // What the triangles can read: inside `rect` only the stored content of a surface over a transparent
  // default, all of `rect` when the default itself shows.
  const bool clear_default = source.format.alpha && default_pixel_values(source).back() <= 0.0f;
  const std::vector<size_t> reading =
      triangles_reading(mesh, clear_default ? geom::rect_intersect(surface_content_bounds(source), rect) : rect);
  const auto dest = triangle_bounds(mesh, &reading);
  if (!dest || dest->empty()) return out;
  const std::vector<float> outside(samples_per_pixel(out.format), 0.0f);
  // Triangles binned by the tile rows they reach, in mesh order, so each row's parts see them in order.
  const int64_t row0 = int64_t{dest->y0} >> kTileShift, row1 = (int64_t{dest->y1} - 1) >> kTileShift;
  const int64_t col0 = int64_t{dest->x0} >> kTileShift, col1 = (int64_t{dest->x1} - 1) >> kTileShift;
  std::vector<std::vector<size_t>> by_row(static_cast<size_t>(row1 - row0 + 1));
  for (const size_t t : reading) {
    const TriangleBox box = box_of(mesh, mesh.triangles[t]);
    const auto [r0, r1] = tile_span(box.y0, box.y1, dest->y0, dest->y1 - 1);
    for (int64_t r = r0; r <= r1; ++r) by_row[static_cast<size_t>(r - row0)].push_back(t);
  }
  // Each part is one destination tile's share of a band, with the band's triangles that reach its
  // columns, in mesh order. All parts resample on the pool at once, each straight into a tile of its
  // own (a one-tile surface, so the samples are encoded there too), and the finished tiles are put in
  // place afterwards: no band waits for its slowest part, and no encoding runs on one thread.
  std::vector<geom::Rect> parts;
  std::vector<std::vector<size_t>> lists;
  for_each_tile_row_band(*dest, [&](const geom::Rect& band) {
    auto& row = by_row[static_cast<size_t>((int64_t{band.y0} >> kTileShift) - row0)];
    if (row.empty()) return;
    const size_t first = parts.size(), n = static_cast<size_t>(col1 - col0 + 1);
    for (size_t k = 0; k < n; ++k)
      parts.push_back(geom::rect_intersect(
          band, tile_area({static_cast<int32_t>(col0 + int64_t(k)), band.y0 >> kTileShift})));
    lists.resize(first + n);
    for (const size_t t : row) {
      const TriangleBox box = box_of(mesh, mesh.triangles[t]);
      const auto [c0, c1] = tile_span(box.x0, box.x1, dest->x0, dest->x1 - 1);
      for (int64_t c = c0; c <= c1; ++c) lists[first + static_cast<size_t>(c - col0)].push_back(t);
    }
    std::vector<size_t>().swap(row);
  });
  std::vector<Surface> made(parts.size());
  tbb::parallel_for(size_t{0}, parts.size(), [&](size_t k) {
    thread_local std::vector<float> values;
    // A tile part goes in strips of kMeshStripRows rows, so that its points, its source window and its
    // samples stay in the core's cache between the fill, the sampling and the encoding. A pixel's value
    // does not depend on the window that serves it, and a strip that nothing lands on stays at the
    // transparent default, as it would in the whole part.
    Surface one = new_surface(out.format);
    bool written = false;
    for (int32_t y = parts[k].y0; y < parts[k].y1; y += kMeshStripRows) {
      const geom::Rect strip{parts[k].x0, y, parts[k].x1, std::min(parts[k].y1, y + kMeshStripRows)};
      if (!mapped_part(*from, rect, interpolation, mesh, lists[k], outside, strip, level, values)) continue;
      if (!write_region(one, strip, values)) return;
      written = true;
    }
    std::vector<size_t>().swap(lists[k]);
    if (!written) return;
    drop_default_tiles(one);
    made[k] = std::move(one);
  });
  for (Surface& one : made)
    for (const auto& [key, tile] : one.tiles) out.tiles.emplace(key, tile);
  return out;
}

Surface resample_mapped(const Surface& source, const geom::Rect& rect, const PointMapping& mapping,
                        Interpolation interpolation) {
  if (rect.empty()) return new_surface({source.format.mode, source.format.sample, true});
  return render_mapped_warp(source, rect, mapped_grid(rect, mapping), interpolation);
}

}  // namespace qv::raster
