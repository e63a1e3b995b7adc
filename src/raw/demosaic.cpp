#include "raw/demosaic.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "raw/bands.hpp"
#include "raw/ifd_samples.hpp"

namespace qv::raw {
namespace {

constexpr int64_t B = static_cast<int64_t>(kCfaBorder);

inline uint8_t colour_at(const std::array<uint8_t, 4>& block, int64_t x, int64_t y) {
  const uint8_t c = block[static_cast<size_t>(((y % 2 + 2) % 2) * 2 + ((x % 2 + 2) % 2))];
  return c > 2 ? 2 : c;
}

// Border coordinate t of an axis of length n mirrored without repeating the edge.
uint64_t mirror(int64_t t, int64_t n) {
  int64_t s = t < 0 ? -t : t;
  if (s >= n) s = 2 * n - 2 - s;
  if (s < 0) s = 0;
  return static_cast<uint64_t>(std::min(s, n - 1));
}


#if defined(__x86_64__)
QV_RAW_AVX512_BEGIN
// The interleaving of sixteen pixels' planes into three vectors of RGB: output float e of vector v is
// channel (16 v + e) % 3 of pixel (16 v + e) / 3. First red and green (green's indices from 16), then
// blue over the places of channel 2.
struct RgbInterleave {
  alignas(64) int32_t red_green[3][16];
  alignas(64) int32_t blue[3][16];
  uint16_t blue_places[3];
};

constexpr RgbInterleave make_rgb_interleave() {
  RgbInterleave t{};
  for (int v = 0; v < 3; ++v) {
    t.blue_places[v] = 0;
    for (int e = 0; e < 16; ++e) {
      const int p = 16 * v + e, pixel = p / 3, channel = p % 3;
      t.red_green[v][e] = channel == 1 ? 16 + pixel : pixel;
      t.blue[v][e] = pixel;
      if (channel == 2) t.blue_places[v] = static_cast<uint16_t>(t.blue_places[v] | 1u << e);
    }
  }
  return t;
}

inline constexpr RgbInterleave kRgbInterleave = make_rgb_interleave();

// Sixteen pixels a step from an even x, the sums in the scalar pixel's order (so the same bits):
// `green_odd` says whether the row's green sites are its odd columns, `red_row` whether its other
// colour is red. Returns the first x left to the scalar row.
[[gnu::target("avx512f")]] uint64_t bilinear_row_avx512(const float* row, int64_t s, uint64_t width, float* o,
                                                        bool green_odd, bool red_row) {
  const __mmask16 green = green_odd ? 0xAAAA : 0x5555;
  const __m512 half = _mm512_set1_ps(0.5f), quarter = _mm512_set1_ps(0.25f);
  const __m512i rg0 = _mm512_load_si512(kRgbInterleave.red_green[0]),
                rg1 = _mm512_load_si512(kRgbInterleave.red_green[1]),
                rg2 = _mm512_load_si512(kRgbInterleave.red_green[2]);
  const __m512i b0 = _mm512_load_si512(kRgbInterleave.blue[0]),
                b1 = _mm512_load_si512(kRgbInterleave.blue[1]),
                b2 = _mm512_load_si512(kRgbInterleave.blue[2]);
  const __mmask16 p0 = kRgbInterleave.blue_places[0], p1 = kRgbInterleave.blue_places[1],
                  p2 = kRgbInterleave.blue_places[2];
  uint64_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const float* q = row + x;
    const __m512 c = _mm512_loadu_ps(q), l = _mm512_loadu_ps(q - 1), r = _mm512_loadu_ps(q + 1);
    const __m512 u = _mm512_loadu_ps(q - s), d = _mm512_loadu_ps(q + s);
    const __m512 ul = _mm512_loadu_ps(q - s - 1), ur = _mm512_loadu_ps(q - s + 1);
    const __m512 dl = _mm512_loadu_ps(q + s - 1), dr = _mm512_loadu_ps(q + s + 1);
    const __m512 across = _mm512_add_ps(l, r);
    const __m512 h = _mm512_mul_ps(across, half), v = _mm512_mul_ps(_mm512_add_ps(u, d), half);
    const __m512 cross = _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(across, u), d), quarter);
    const __m512 diag = _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(_mm512_add_ps(ul, ur), dl), dr), quarter);
    // Green sites keep their sample, take the row's colour from the sides and the other from above
    // and below; the other sites keep theirs, take green from the cross and the other from the corners.
    const __m512 g = _mm512_mask_blend_ps(green, cross, c);
    const __m512 own = _mm512_mask_blend_ps(green, c, h), other = _mm512_mask_blend_ps(green, diag, v);
    const __m512 red = red_row ? own : other, blue = red_row ? other : own;
    float* to = o + 3 * x;
    _mm512_storeu_ps(to, _mm512_mask_permutexvar_ps(_mm512_permutex2var_ps(red, rg0, g), p0, b0, blue));
    _mm512_storeu_ps(to + 16, _mm512_mask_permutexvar_ps(_mm512_permutex2var_ps(red, rg1, g), p1, b1, blue));
    _mm512_storeu_ps(to + 32, _mm512_mask_permutexvar_ps(_mm512_permutex2var_ps(red, rg2, g), p2, b2, blue));
  }
  return x;
}
QV_RAW_AVX512_END
#endif

// One pixel of colour C (K: the colour beside it in its row, used at green sites), with the colours
// known when the row is compiled, so the row runs without a branch or an index per pixel.
template <int C, int K>
inline void bilinear_pixel(const float* q, int64_t s, float* o) {
  if constexpr (C == 1) {
    o[1] = q[0];
    o[K] = (q[-1] + q[1]) * 0.5f;
    o[2 - K] = (q[-s] + q[s]) * 0.5f;
  } else {
    o[C] = q[0];
    o[1] = (q[-1] + q[1] + q[-s] + q[s]) * 0.25f;
    o[2 - C] = (q[-s - 1] + q[-s + 1] + q[s - 1] + q[s + 1]) * 0.25f;
  }
}

template <int C0, int C1>
void bilinear_row(const float* row, int64_t s, uint64_t width, float* o) {
  uint64_t x = 0;
#if defined(__x86_64__)
  if (raw_rows_avx512()) x = bilinear_row_avx512(row, s, width, o, C1 == 1, C0 == 0 || C1 == 0);
#endif
  for (; x + 1 < width; x += 2) {
    bilinear_pixel<C0, C1>(row + x, s, o + 3 * x);
    bilinear_pixel<C1, C0>(row + x + 1, s, o + 3 * x + 3);
  }
  if (x < width) bilinear_pixel<C0, C1>(row + x, s, o + 3 * x);
}

// Any row: a block whose row has no green, or only green, has no fixed pair of colours.
void bilinear_row_any(const std::array<uint8_t, 4>& block, const float* row, int64_t s, uint64_t width, uint64_t y,
                      float* o) {
  for (uint64_t x = 0; x < width; ++x) {
    const float* q = row + x;
    const uint8_t c = colour_at(block, static_cast<int64_t>(x), static_cast<int64_t>(y));
    float rgb[3] = {0, 0, 0};
    if (c == 1) {
      const uint8_t k = colour_at(block, static_cast<int64_t>(x) + 1, static_cast<int64_t>(y));
      rgb[1] = q[0];
      rgb[k] = (q[-1] + q[1]) * 0.5f;
      rgb[2 - k] = (q[-s] + q[s]) * 0.5f;
    } else {
      rgb[c] = q[0];
      rgb[1] = (q[-1] + q[1] + q[-s] + q[s]) * 0.25f;
      rgb[2 - c] = (q[-s - 1] + q[-s + 1] + q[s - 1] + q[s + 1]) * 0.25f;
    }
    o[3 * x] = rgb[0];
    o[3 * x + 1] = rgb[1];
    o[3 * x + 2] = rgb[2];
  }
}

// Rows [y0, y0 + n) into `o`, every sample written.
void bilinear_band(const CfaPlane& p, const std::array<uint8_t, 4>& block, uint64_t y0, uint64_t n,
                   float* out) {
  const int64_t s = static_cast<int64_t>(p.stride);
  for (uint64_t y = y0; y < y0 + n; ++y) {
    const float* row = p.row(y + kCfaBorder) + kCfaBorder;
    float* o = out + (y - y0) * p.width * 3;
    const auto yy = static_cast<int64_t>(y);
    const uint8_t c0 = colour_at(block, 0, yy), c1 = colour_at(block, 1, yy);
    if (c0 == 0 && c1 == 1)
      bilinear_row<0, 1>(row, s, p.width, o);
    else if (c0 == 1 && c1 == 0)
      bilinear_row<1, 0>(row, s, p.width, o);
    else if (c0 == 2 && c1 == 1)
      bilinear_row<2, 1>(row, s, p.width, o);
    else if (c0 == 1 && c1 == 2)
      bilinear_row<1, 2>(row, s, p.width, o);
    else
      bilinear_row_any(block, row, s, p.width, y, o);
  }
}

struct Tap {
  int64_t offset;
  float weight;
};

using MhcKernels = std::array<std::array<std::vector<Tap>, 3>, 4>;

MhcKernels mhc_kernels(const CfaPlane& p, const std::array<uint8_t, 4>& block) {
  const int64_t s = static_cast<int64_t>(p.stride);
  MhcKernels kernels;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t site = std::min<uint8_t>(block[i], 2);
    const uint8_t horizontal = std::min<uint8_t>(block[i ^ 1], 2);
    for (uint8_t v = 0; v < 3; ++v) {
      std::vector<std::pair<std::pair<int, int>, float>> taps;
      auto add = [&](std::initializer_list<std::pair<int, int>> at, float w) {
        for (const auto& a : at) taps.push_back({a, w});
      };
      const auto cross1 = {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}};
      const auto cross2 = {std::pair{-2, 0}, std::pair{2, 0}, std::pair{0, -2}, std::pair{0, 2}};
      const auto diagonals = {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}};
      float norm = 0.125f;
      if (v == site) {
        add({{0, 0}}, 1);
        norm = 1;
      } else if (v == 1) {
        add({{0, 0}}, 4);
        add(cross1, 2);
        add(cross2, -1);
      } else if (site != 1) {
        add({{0, 0}}, 6);
        add(diagonals, 2);
        add(cross2, -1.5f);
      } else if (v == horizontal) {
        add({{0, 0}}, 5);
        add({{-1, 0}, {1, 0}}, 4);
        add(diagonals, -1);
        add({{-2, 0}, {2, 0}}, -1);
        add({{0, -2}, {0, 2}}, 0.5f);
      } else {
        add({{0, 0}}, 5);
        add({{0, -1}, {0, 1}}, 4);
        add(diagonals, -1);
        add({{0, -2}, {0, 2}}, -1);
        add({{-2, 0}, {2, 0}}, 0.5f);
      }
      for (const auto& t : taps) kernels[i][v].push_back({t.first.second * s + t.first.first, t.second * norm});
    }
  }
  return kernels;
}

// Rows [y0, y0 + n) into `o`, every sample written.
void mhc_band(const CfaPlane& p, const MhcKernels& kernels, uint64_t y0, uint64_t n, float* out) {
  for (uint64_t y = y0; y < y0 + n; ++y) {
    const float* row = p.row(y + kCfaBorder) + kCfaBorder;
    float* o = out + (y - y0) * p.width * 3;
    for (uint64_t x = 0; x < p.width; ++x) {
      const auto& k = kernels[(y % 2) * 2 + (x % 2)];
      for (size_t v = 0; v < 3; ++v) {
        float sum = 0;
        for (const Tap& t : k[v]) sum += t.weight * row[static_cast<int64_t>(x) + t.offset];
        o[3 * x + v] = std::clamp(sum, 0.0f, 1.0f);
      }
    }
  }
}

struct LabTable {
  std::vector<float> f;
  LabTable() : f(16386) {
    for (size_t j = 0; j <= 16384; ++j) f[j] = eval(static_cast<float>(j) / 8192.0f);
    f[16385] = eval(2.0f + 1.0f / 8192.0f);
  }
  static float eval(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }
  float operator()(float t) const {
    if (t >= 0 && t < 2) {
      const float u = t * 8192.0f;
      const size_t i = std::min<size_t>(static_cast<size_t>(u), 16384);
      return f[i] + (f[i + 1] - f[i]) * (u - static_cast<float>(i));
    }
    return eval(std::isnan(t) ? 0.0f : std::max(t, 0.0f));
  }
};

struct AhdBuffers {
  std::vector<float> g[2], rgb[2], lab[2];
  std::vector<uint8_t> hom[2];
};

// The homogeneity map's Lab conversion: camera RGB to XYZ over the D50 white, and the Lab curve.
struct AhdColour {
  LabTable lab;
  float m[9];
  explicit AhdColour(const Mat3& cam) {
    const double white[3] = {0.9642, 1.0, 0.8249};
    for (size_t i = 0; i < 9; ++i) m[i] = static_cast<float>(cam[i]) / static_cast<float>(white[i / 3]);
  }
};

// Columns of a band worked at a time: the two directions' green, colour, Lab and homogeneity of 38
// rows of 262 columns stay in the core's own cache (over half a megabyte), where whole rows took 13 MB
// a thread and went through memory four times.
constexpr uint64_t kAhdTileColumns = 256;

// Rows [y0, y0 + n) (n at most 32) into `out`, every sample written. Each value depends on the plane
// around it only, never on where its band or its tile starts: tile buffer column u is plane column
// x0 + 3 + u, and every step computes the columns the next one reads (green 3 beyond the tile's
// output on each side, colour and Lab 2, homogeneity 1).
void ahd_band(const CfaPlane& p, const std::array<uint8_t, 4>& block, const AhdColour& colours, uint64_t y0,
              uint64_t n, AhdBuffers& buffers, float* out) {
  const LabTable& lab = colours.lab;
  const float* m = colours.m;
  const int64_t s = static_cast<int64_t>(p.stride);
  const uint64_t rows = n + 6;
  // Band row j is plane row y0 + j + 3.
  auto prow = [&](uint64_t j) { return p.row(y0 + j + 3); };
  auto colour = [&](uint64_t j, uint64_t col) {
    return colour_at(block, static_cast<int64_t>(col) - B, static_cast<int64_t>(y0 + j) - 3);
  };
  // Every sample a later step reads is written first, so the buffers of an earlier tile are reused
  // as they are.
  auto& g = buffers.g;
  auto& rgb = buffers.rgb;
  auto& lb = buffers.lab;
  auto& hom = buffers.hom;
  constexpr uint64_t cells = 38 * (kAhdTileColumns + 6);
  for (int d = 0; d < 2; ++d) {
    g[d].resize(cells);
    rgb[d].resize(cells * 3);
    lb[d].resize(cells * 3);
    hom[d].resize(cells);
  }
  for (uint64_t x0 = 0; x0 < p.width; x0 += kAhdTileColumns) {
    const uint64_t x1 = std::min(p.width, x0 + kAhdTileColumns);
    const uint64_t first = x0 + 3, bw = x1 - x0 + 6;
    const int64_t bs = static_cast<int64_t>(bw);
    for (uint64_t j = 0; j < rows; ++j) {
      const float* r = prow(j);
      for (uint64_t u = 0; u < bw; ++u) {
        const uint64_t col = first + u;
        const float c0 = r[col];
        if (colour(j, col) == 1) {
          g[0][j * bw + u] = g[1][j * bw + u] = c0;
          continue;
        }
        for (int d = 0; d < 2; ++d) {
          const int64_t step = d == 0 ? 1 : s;
          const float* q = r + col;
          const float a = q[-step], b = q[step], a2 = q[-2 * step], b2 = q[2 * step];
          const float est = (a + b) * 0.5f + (2 * c0 - a2 - b2) * 0.25f;
          g[d][j * bw + u] = std::clamp(est, std::min(a, b), std::max(a, b));
        }
      }
    }
    for (int d = 0; d < 2; ++d)
      for (uint64_t j = 1; j + 1 < rows; ++j) {
        const float* r = prow(j);
        const float* gr = g[d].data() + j * bw;
        for (uint64_t u = 1; u + 1 < bw; ++u) {
          const uint64_t col = first + u;
          const uint8_t c = colour(j, col);
          float v[3];
          const float gg = gr[u];
          v[1] = gg;
          // The sample less green dx columns and dy rows away.
          auto diff = [&](int64_t dx, int64_t dy) {
            return r[static_cast<int64_t>(col) + dx + dy * s] - gr[static_cast<int64_t>(u) + dx + dy * bs];
          };
          if (c == 1) {
            const uint8_t k = colour(j, col + 1);
            v[k] = gg + (diff(-1, 0) + diff(1, 0)) * 0.5f;
            v[2 - k] = gg + (diff(0, -1) + diff(0, 1)) * 0.5f;
          } else {
            v[c] = r[col];
            v[2 - c] = gg + (diff(-1, -1) + diff(1, -1) + diff(-1, 1) + diff(1, 1)) * 0.25f;
          }
          float* o = rgb[d].data() + (j * bw + u) * 3;
          float* L = lb[d].data() + (j * bw + u) * 3;
          for (int i = 0; i < 3; ++i) o[i] = std::clamp(v[i], 0.0f, 1.0f);
          const float X = m[0] * o[0] + m[1] * o[1] + m[2] * o[2];
          const float Y = m[3] * o[0] + m[4] * o[1] + m[5] * o[2];
          const float Z = m[6] * o[0] + m[7] * o[1] + m[8] * o[2];
          const float fx = lab(X), fy = lab(Y), fz = lab(Z);
          L[0] = 116.0f * fy - 16.0f;
          L[1] = 500.0f * (fx - fy);
          L[2] = 200.0f * (fy - fz);
        }
      }
    const int64_t nb[4] = {-1, 1, -bs, bs};
    for (uint64_t j = 2; j + 2 < rows; ++j)
      for (uint64_t u = 2; u + 2 < bw; ++u) {
        const int64_t at = static_cast<int64_t>(j * bw + u);
        float dl[2][4], dc[2][4];
        for (int d = 0; d < 2; ++d) {
          const float* c = lb[d].data() + at * 3;
          for (int k = 0; k < 4; ++k) {
            const float* q = lb[d].data() + (at + nb[k]) * 3;
            dl[d][k] = std::fabs(c[0] - q[0]);
            dc[d][k] = (c[1] - q[1]) * (c[1] - q[1]) + (c[2] - q[2]) * (c[2] - q[2]);
          }
        }
        const float el = std::fmin(std::fmax(dl[0][0], dl[0][1]), std::fmax(dl[1][2], dl[1][3]));
        const float ec = std::fmin(std::fmax(dc[0][0], dc[0][1]), std::fmax(dc[1][2], dc[1][3]));
        for (int d = 0; d < 2; ++d) {
          uint8_t count = 0;
          for (int k = 0; k < 4; ++k) count += dl[d][k] <= el && dc[d][k] <= ec;
          hom[d][static_cast<size_t>(at)] = count;
        }
      }
    for (uint64_t j = 0; j < n; ++j) {
      float* o = out + j * p.width * 3;
      const uint64_t br = j + 3;
      for (uint64_t x = x0; x < x1; ++x) {
        const uint64_t u = x - x0 + 3;
        int sum[2] = {0, 0};
        for (int d = 0; d < 2; ++d)
          for (uint64_t dy = br - 1; dy <= br + 1; ++dy)
            for (uint64_t du = u - 1; du <= u + 1; ++du) sum[d] += hom[d][dy * bw + du];
        const float* h = rgb[0].data() + (br * bw + u) * 3;
        const float* v = rgb[1].data() + (br * bw + u) * 3;
        for (int i = 0; i < 3; ++i)
          o[3 * x + i] = sum[0] > sum[1] ? h[i] : sum[1] > sum[0] ? v[i] : (h[i] + v[i]) * 0.5f;
      }
    }
  }
}

constexpr uint64_t kDemosaicBandRows = 32;

// What a method needs made once per image, and each band of it.
struct BandDemosaic {
  const CfaPlane& plane;
  DemosaicMethod method;
  std::array<uint8_t, 4> block;
  MhcKernels mhc;
  std::optional<AhdColour> ahd;

  BandDemosaic(const CfaPlane& p, DemosaicMethod m, const std::array<uint8_t, 4>& b, const Mat3& cam)
      : plane(p), method(m), block(b) {
    if (m == DemosaicMethod::Mhc) mhc = mhc_kernels(p, b);
    if (m == DemosaicMethod::Ahd) ahd.emplace(cam);
  }
  uint64_t bands() const { return (plane.height + kDemosaicBandRows - 1) / kDemosaicBandRows; }
  uint64_t rows_of(uint64_t band) const {
    return std::min(kDemosaicBandRows, plane.height - band * kDemosaicBandRows);
  }
  void run(uint64_t band, AhdBuffers& scratch, float* out) const {
    const uint64_t y0 = band * kDemosaicBandRows, n = rows_of(band);
    switch (method) {
      case DemosaicMethod::Bilinear:
        bilinear_band(plane, block, y0, n, out);
        break;
      case DemosaicMethod::Mhc:
        mhc_band(plane, mhc, y0, n, out);
        break;
      case DemosaicMethod::Ahd:
        ahd_band(plane, block, *ahd, y0, n, scratch, out);
        break;
    }
  }
};

}  // namespace

std::string_view demosaic_method_name(DemosaicMethod method) {
  switch (method) {
    case DemosaicMethod::Bilinear: return "bilinear";
    case DemosaicMethod::Mhc: return "mhc";
    case DemosaicMethod::Ahd: return "ahd";
  }
  return "ahd";
}

CfaPlane new_cfa_plane(uint64_t width, uint64_t height) {
  CfaPlane p;
  p.width = width;
  p.height = height;
  p.stride = width + 2 * kCfaBorder;
  // Left unset by the allocation and cleared by row bands on the pool: a 24-megapixel plane's pages,
  // faulted in and zeroed by one thread, cost more than the fill that follows.
  const uint64_t rows = height + 2 * kCfaBorder;
  p.samples.resize(p.stride * rows);
  for_row_bands(rows, p.stride, [&](uint64_t y) { std::fill_n(p.row(y), p.stride, 0.0f); });
  return p;
}

void mirror_cfa_border(CfaPlane& p) {
  const int64_t w = static_cast<int64_t>(p.width), h = static_cast<int64_t>(p.height);
  for (int64_t y = 0; y < h; ++y) {
    float* r = p.row(static_cast<uint64_t>(y + B));
    for (int64_t t = -B; t < 0; ++t) r[t + B] = r[mirror(t, w) + kCfaBorder];
    for (int64_t t = w; t < w + B; ++t) r[t + B] = r[mirror(t, w) + kCfaBorder];
  }
  for (int64_t t = -B; t < 0; ++t)
    std::copy_n(p.row(mirror(t, h) + kCfaBorder), p.stride, p.row(static_cast<uint64_t>(t + B)));
  for (int64_t t = h; t < h + B; ++t)
    std::copy_n(p.row(mirror(t, h) + kCfaBorder), p.stride, p.row(static_cast<uint64_t>(t + B)));
}

base::UninitVector<float> demosaic(const CfaPlane& plane, DemosaicMethod method, const std::array<uint8_t, 4>& block,
                            const Mat3& camera_to_xyz) {
  // Every method writes every sample of its bands.
  base::UninitVector<float> out(plane.width * plane.height * 3);
  const BandDemosaic d(plane, method, block, camera_to_xyz);
  tbb::enumerable_thread_specific<AhdBuffers> scratch;
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, d.bands(), 1),
                    [&](const tbb::blocked_range<uint64_t>& range) {
                      for (uint64_t band = range.begin(); band != range.end(); ++band)
                        d.run(band, scratch.local(), out.data() + band * kDemosaicBandRows * plane.width * 3);
                    });
  return out;
}

void demosaic_bands(const CfaPlane& plane, DemosaicMethod method, const std::array<uint8_t, 4>& block,
                    const Mat3& camera_to_xyz, const DemosaicBandSink& sink) {
  struct Scratch {
    AhdBuffers ahd;
    base::UninitVector<float> rows;
  };
  const BandDemosaic d(plane, method, block, camera_to_xyz);
  tbb::enumerable_thread_specific<Scratch> scratch;
  tbb::parallel_for(
      tbb::blocked_range<uint64_t>(0, d.bands(), 1), [&](const tbb::blocked_range<uint64_t>& range) {
        Scratch& mine = scratch.local();
        mine.rows.resize(kDemosaicBandRows * plane.width * 3);  // each band's samples are all written
        for (uint64_t band = range.begin(); band != range.end(); ++band) {
          d.run(band, mine.ahd, mine.rows.data());
          sink(band * kDemosaicBandRows, d.rows_of(band), mine.rows.data());
        }
      });
}

}  // namespace qv::raw
