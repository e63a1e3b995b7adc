/*
 * Turns a sensor record into an encoded 16-bit RGB image. Develop checks the crop and the memory
 * needed, settles a white-balance neutral, and folds camera colour, output space and exposure into
 * one 3x3 matrix. Mosaic data is scaled to 0..1 into a bordered plane, multiplied by gain maps,
 * mirrored at the edges, then demosaiced and encoded band by band; three-sample data skips the
 * plane and the demosaic. Encoding goes through a table indexed by square root, and orientation
 * comes last. The AVX-512 row functions handle sixteen values or pixels a step and return where
 * the scalar loop must carry on.
 */
#include "raw/develop.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/memory.hpp"
#include "raw/colour.hpp"
#include "raw/bands.hpp"
#include "raw/ifd_samples.hpp"

namespace qv::raw {
namespace {


// The black level and white level of sample k at sensor (x, y).
inline float black_at(const RawSensorImage& s, uint64_t x, uint64_t y, uint64_t k) {
  const BlackLevels& b = s.black;
  // Black levels are anchored at the active area, not the sensor corner. Positions left of or
  // above it are held at 0, so they use the pattern's first column or row instead of wrapping
  // below zero.
  const uint64_t u = x >= s.active_area.x ? x - s.active_area.x : 0;
  const uint64_t v = y >= s.active_area.y ? y - s.active_area.y : 0;
  const uint64_t rr = b.repeat_rows ? b.repeat_rows : 1, rc = b.repeat_cols ? b.repeat_cols : 1;
  float level = 0;
  if (!b.levels.empty()) {
    // The pattern is stored by row, then column, then sample. With a 2x2 repeat and one sample per
    // pixel, u = 3 and v = 5 give (1 * 2 + 1) * 1 + 0 = entry 3.
    const uint64_t i = ((v % rr) * rc + (u % rc)) * s.samples_per_pixel + k;
    // A table shorter than its repeat sizes promise falls back to its first entry, so the lookup
    // stays in bounds.
    level = i < b.levels.size() ? b.levels[i] : b.levels[0];
  }
  if (u < b.delta_h.size()) level += b.delta_h[u];
  if (v < b.delta_v.size()) level += b.delta_v[v];
  return level;
}

// The result is not clamped: a sample below black comes out negative and one above white exceeds
// 1, so callers clamp after applying their multipliers. With black 512 and white 4096, raw 2304
// gives 1792 / 3584 = 0.5.
inline float scale_with(const RawSensorImage& s, uint64_t x, uint64_t y, uint64_t k, float white) {
  uint32_t raw = s.samples[(y * s.width + x) * s.samples_per_pixel + k];
  // Raw values past the end of the linearisation table take its last entry.
  if (s.linearization && !s.linearization->empty())
    raw = (*s.linearization)[std::min<size_t>(raw, s.linearization->size() - 1)];
  const float black = black_at(s, x, y, k);
  const float range = white - black;
  // A white level less than one step above black leaves nothing to scale. Returning 0 also keeps
  // the division below away from zero and negative ranges.
  if (std::isnan(range) || range < 1) return 0;
  const float v = (static_cast<float>(raw) - black) / range;
  return std::isfinite(v) ? v : 0.0f;
}

// A mosaic has one white level for all its sites; separate planes have their own, with planes past
// the third sharing the third's.
inline float white_of(const RawSensorImage& s, uint64_t k) { return s.cfa ? s.white[0] : s.white[std::min<uint64_t>(k, 2)]; }

// The first source present decides, in the order neutral, white point, multipliers. If that one
// cannot be normalised the result is empty and the later sources are not tried.
std::optional<Vec3> as_shot_neutral(const RawSensorImage& s) {
  if (s.as_shot_neutral) return normalize_neutral(*s.as_shot_neutral);
  if (s.as_shot_white_xy) {
    const auto n = neutral_from_white_xy(s, (*s.as_shot_white_xy)[0], (*s.as_shot_white_xy)[1]);
    return n ? normalize_neutral(*n) : std::nullopt;
  }
  if (s.camera_multipliers) {
    const auto& m = *s.camera_multipliers;
    // Multipliers are the reciprocals of the neutral: a red multiplier of 2 means that grey reads
    // 0.5 in red.
    return normalize_neutral({1 / m[0], 1 / m[1], 1 / m[2]});
  }
  return std::nullopt;
}

}  // namespace

// Gives the value before white balance and gain maps, and unclamped.
float scale_sample(const RawSensorImage& sensor, uint64_t x, uint64_t y, uint64_t k) {
  return scale_with(sensor, x, y, k, white_of(sensor, k));
}

std::array<double, 3> estimate_grey_world(const RawSensorImage& s) {
  const SensorRect c = s.crop;
  // About 512 rows or more are sampled however tall the crop is. A height of 4000 gives step 7 and
  // (4000 + 6) / 7 = 572 rows, the last at offset 571 * 7 = 3997, still inside the crop.
  const uint64_t step = c.height >= 512 ? c.height / 512 : 1;
  const uint64_t rows = (c.height + step - 1) / step;
  struct Sums {
    double sum[3] = {0, 0, 0};
    uint64_t count[3] = {0, 0, 0};
  };
  // One accumulator per sampled row: tasks never share one, and adding them up in row order
  // afterwards makes the floating-point result independent of how the rows were split among
  // threads.
  std::vector<Sums> per_row(rows);
  const uint64_t planes = std::min<uint64_t>(s.samples_per_pixel, 3);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, rows, 1), [&](const tbb::blocked_range<uint64_t>& r) {
    for (uint64_t i = r.begin(); i != r.end(); ++i) {
      const uint64_t Y = c.y + i * step;
      Sums& out = per_row[i];
      for (uint64_t x = 0; x < c.width; ++x) {
        const uint64_t X = c.x + x;
        for (uint64_t k = 0; k < planes; ++k) {
          const uint8_t colour = s.cfa ? std::min<uint8_t>(cfa_colour(*s.cfa, X, Y), 2) : static_cast<uint8_t>(k);
          const float white = white_of(s, k);
          const float range = white - black_at(s, X, Y, k);
          if (std::isnan(range) || range < 1) continue;
          const float v = scale_with(s, X, Y, k, white);
          // Near-black samples are mostly noise and near-white ones may be clipped in one colour
          // but not another; either would pull the averages away from the scene's colour balance.
          if (std::isfinite(v) && v > 0.002f && v < 0.9f) {
            out.sum[colour] += v;
            ++out.count[colour];
          }
        }
      }
    }
  });
  Sums total;
  for (const Sums& r : per_row)
    for (int i = 0; i < 3; ++i) {
      total.sum[i] += r.sum[i];
      total.count[i] += r.count[i];
    }
  std::array<double, 3> avg;
  for (int i = 0; i < 3; ++i) {
    avg[static_cast<size_t>(i)] = total.count[i] ? total.sum[i] / static_cast<double>(total.count[i]) : 0.0;
    // A colour with no usable samples has average 0. The whole estimate then becomes 1, 1, 1,
    // which means no correction, and the division by the largest average below cannot meet a zero.
    if (std::isnan(avg[static_cast<size_t>(i)]) || avg[static_cast<size_t>(i)] <= 1e-6) return {1, 1, 1};
  }
  // The largest average becomes 1: averages 0.2, 0.4, 0.3 give the neutral 0.5, 1, 0.75.
  const double m = std::max({avg[0], avg[1], avg[2]});
  return {avg[0] / m, avg[1] / m, avg[2] / m};
}

// Gives one gain per column from x0 for sensor row y and plane p. An empty result means no map
// touches the row, so the caller can skip the multiplication; where several maps cover a pixel
// their gains multiply.
std::optional<std::vector<float>> gain_map_row(const RawSensorImage& s, uint64_t y, uint64_t x0, uint64_t count,
                                               uint64_t p) {
  const SensorRect& a = s.active_area;
  if (s.gain_maps.empty() || a.width == 0 || a.height == 0 || y < a.y) return std::nullopt;
  const uint64_t v = y - a.y;
  // Map positions are fractions of the active area, taken at pixel centres, hence the half.
  const double pv = (static_cast<double>(v) + 0.5) / static_cast<double>(a.height);
  std::optional<std::vector<float>> gains;
  for (const GainMap& m : s.gain_maps) {
    if (!(m.plane <= p && p < m.plane + m.planes) || v < m.top || v >= m.bottom) continue;
    // A row pitch of 2 with top 1 selects rows 1, 3, 5 and so on, which is how a map can address
    // one site of a 2x2 mosaic. Pitch 0 selects the top row alone.
    if (m.row_pitch ? (v - m.top) % m.row_pitch != 0 : v != m.top) continue;
    if (!gains) gains.emplace(count, 1.0f);
    // Position in grid rows, held to the grid so that pixels beyond it take the edge gain. With
    // origin 0 and spacing 0.25, pv = 0.3 gives t = 1.2: grid rows 1 and 2 mixed with weight 0.2
    // on the second.
    const double t = std::clamp((pv - m.map_origin_v) / m.map_spacing_v, 0.0, static_cast<double>(m.map_points_v) - 1);
    const uint64_t i0 = static_cast<uint64_t>(std::floor(t));
    const uint64_t i1 = std::min(i0 + 1, m.map_points_v - 1);
    const double f = t - static_cast<double>(i0);
    // When the map stores fewer planes than it covers, the remaining planes reuse its last one.
    const uint64_t q = m.map_planes ? std::min(p - m.plane, m.map_planes - 1) : 0;
    auto G = [&](uint64_t i, uint64_t j) {
      const uint64_t idx = (i * m.map_points_h + j) * m.map_planes + q;
      // A gain missing from the map counts as 1, which leaves the sample as it is.
      return idx < m.gains.size() ? static_cast<double>(m.gains[idx]) : 1.0;
    };
    // The vertical interpolation is the same for the whole row, so it is done once per grid column
    // here; the pixel loop then only interpolates horizontally between two of these values.
    std::vector<double> g(m.map_points_h);
    for (uint64_t j = 0; j < m.map_points_h; ++j) g[j] = G(i0, j) + (G(i1, j) - G(i0, j)) * f;
    for (uint64_t n = 0; n < count; ++n) {
      const uint64_t X = x0 + n;
      // Columns left of the active area keep their gain of 1; the test must come before the
      // subtraction, which would wrap.
      if (X < a.x) continue;
      const uint64_t u = X - a.x;
      if (u < m.left || u >= m.right) continue;
      if (m.col_pitch ? (u - m.left) % m.col_pitch != 0 : u != m.left) continue;
      const double sx = std::clamp(((static_cast<double>(u) + 0.5) / static_cast<double>(a.width) - m.map_origin_h) /
                                       m.map_spacing_h,
                                   0.0, static_cast<double>(m.map_points_h) - 1);
      const uint64_t j0 = static_cast<uint64_t>(std::floor(sx));
      const uint64_t j1 = std::min(j0 + 1, m.map_points_h - 1);
      const double g0 = j0 < g.size() ? g[j0] : 1.0, g1 = j1 < g.size() ? g[j1] : 1.0;
      (*gains)[n] = static_cast<float>((*gains)[n] * (g0 + (g1 - g0) * (sx - static_cast<double>(j0))));
    }
  }
  return gains;
}

// Entry k holds the encoded value of the linear value (k / 4096) squared. Spacing by square root
// puts more entries in the shadows, where the output curves are steepest and linear spacing would
// interpolate poorly.
std::vector<float> build_encode_table(RawOutputSpace space) {
  std::vector<float> t(4098);
  if (space == RawOutputSpace::ProPhoto) {
    // sqrt(v)^(10/9) is v^(1/1.8), in the float steps the files developed so far were encoded with.
    const float e = 10.0f / 9.0f;
    for (int k = 0; k < 4096; ++k)
      t[static_cast<size_t>(k)] = 65535.0f * std::pow(std::min(static_cast<float>(k) / 4096.0f, 1.0f), e);
  } else {
    for (int k = 0; k < 4096; ++k) {
      const double r = static_cast<double>(k) / 4096.0;
      t[static_cast<size_t>(k)] = static_cast<float>(65535.0 * encode_output(space, r * r));
    }
  }
  // An input of 1 gives index 4096, and interpolation also reads the entry after it. Two equal
  // entries keep that read inside the table and the result at full scale.
  t[4096] = t[4097] = 65535.0f;
  return t;
}

namespace {
// encode_linear over a table of at least 4098 entries, inlined into the pixel loop.
inline uint16_t encode_with(const float* table, float v) {
  // Clamp passes a NaN through, and converting one to an index is undefined, so it has to be
  // replaced first.
  if (std::isnan(v)) v = 0;
  v = std::clamp(v, 0.0f, 1.0f);
  const float t = std::sqrt(v) * 4096.0f;
  const size_t i = t >= 4096.0f ? 4096 : static_cast<size_t>(t);
  // Interpolates between neighbouring entries and adds 0.5 so that the final truncation rounds to
  // nearest. For v = 0.25, t is 2048 and entry 2048 is used with no fraction.
  const float out = table[i] + (table[i + 1] - table[i]) * (t - static_cast<float>(i)) + 0.5f;
  return static_cast<uint16_t>(std::clamp(out, 0.0f, 65535.0f));
}

}  // namespace

uint16_t encode_linear(const std::vector<float>& table, float v) { return encode_with(table.data(), v); }

namespace {

#if defined(__x86_64__)
QV_RAW_AVX512_BEGIN
// Where sixteen interleaved pixels' channels are found: lane e of channel c's vector is float 3e + c of
// the 48, which the first permute takes from the first two vectors and the second completes from the
// third. The output words interleave the other way: word j of the 48 is channel j % 3 of pixel j / 3,
// taken from red and green (green at 16) in one vector and blue (at 32) in the other.
struct EncodeLanes {
  alignas(64) int32_t first[3][16];
  alignas(64) int32_t second[3][16];
  alignas(64) int16_t words[2][32];
};

constexpr EncodeLanes make_encode_lanes() {
  EncodeLanes t{};
  for (int c = 0; c < 3; ++c)
    for (int e = 0; e < 16; ++e) {
      const int f = 3 * e + c;
      // Floats 32 to 47 lie in the third vector, out of reach of the first permute, so their lanes
      // get a placeholder 0 that the second permute overwrites. For c = 2, e = 10, f is 32: first
      // is 0 and second is 16, the third vector's first float.
      t.first[c][e] = f < 32 ? f : 0;
      t.second[c][e] = f < 32 ? e : 16 + (f - 32);
    }
  for (int j = 0; j < 48; ++j) {
    const int pixel = j / 3, channel = j % 3;
    // Word 4 is pixel 1, channel 1, so its source is 1 * 16 + 1 = 17, the second green. Only the
    // first 16 entries of the second row are filled, as 48 words take one and a half vectors.
    t.words[j / 32][j % 32] = static_cast<int16_t>(channel * 16 + pixel);
  }
  return t;
}

inline constexpr EncodeLanes kEncodeLanes = make_encode_lanes();

// encode_with over sixteen values, in its order of operations (so the same bits): NaN and below zero
// become 0 through the maximum, which gives its second operand when the first is NaN. Each value's two
// neighbouring table entries come in one 8-byte gather element, half the elements of two gathers.
[[gnu::target("avx512f")]] inline __m512i encode_lanes(__m512 v, const float* table) {
  v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
  const __m512 t = _mm512_mul_ps(_mm512_sqrt_ps(v), _mm512_set1_ps(4096.0f));
  // The index stops at 4096 so that the pair gathered for it ends at entry 4097, the table's last.
  const __m512i i = _mm512_min_epi32(_mm512_cvttps_epi32(t), _mm512_set1_epi32(4096));
  // Scale 4 makes the index count floats while each element read is 8 bytes, so one element holds
  // table[i] in its low half and table[i + 1] in its high half.
  const __m512 pairs0 = _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_castsi512_si256(i), table, 4));
  const __m512 pairs1 =
      _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_extracti64x4_epi64(i, 1), table, 4));
  // Even lanes of the two gathers are the lower entries and odd lanes the upper ones; indices from
  // 16 select from the second gather.
  const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512 lo = _mm512_permutex2var_ps(pairs0, even, pairs1);
  const __m512 hi = _mm512_permutex2var_ps(pairs0, _mm512_add_epi32(even, _mm512_set1_epi32(1)), pairs1);
  const __m512 f = _mm512_sub_ps(t, _mm512_cvtepi32_ps(i));
  __m512 out =
      _mm512_add_ps(_mm512_add_ps(lo, _mm512_mul_ps(_mm512_sub_ps(hi, lo), f)), _mm512_set1_ps(0.5f));
  out = _mm512_min_ps(_mm512_max_ps(out, _mm512_setzero_ps()), _mm512_set1_ps(65535.0f));
  return _mm512_cvttps_epi32(out);
}

// Sixteen pixels a step; returns the first pixel left to the scalar loop.
[[gnu::target("avx512f,avx512bw")]] uint64_t encode_row_avx512(const float* rgb, uint64_t count,
                                                               const std::array<float, 9>& m,
                                                               const float* table, uint16_t* out) {
  __m512 om[9];
  for (size_t k = 0; k < 9; ++k) om[k] = _mm512_set1_ps(m[k]);
  const __m512i w0 = _mm512_load_si512(kEncodeLanes.words[0]), w1 = _mm512_load_si512(kEncodeLanes.words[1]);
  uint64_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const float* q = rgb + 3 * x;
    const __m512 a = _mm512_loadu_ps(q), b = _mm512_loadu_ps(q + 16), c = _mm512_loadu_ps(q + 32);
    __m512 ch[3];
    for (int k = 0; k < 3; ++k) {
      const __m512 ab = _mm512_permutex2var_ps(a, _mm512_load_si512(kEncodeLanes.first[k]), b);
      ch[k] = _mm512_permutex2var_ps(ab, _mm512_load_si512(kEncodeLanes.second[k]), c);
    }
    __m256i words[3];
    for (size_t k = 0; k < 3; ++k) {
      // The products are added in the same order as in the scalar loop; regrouping them could
      // change the rounding, and pixels would then depend on which loop handled them.
      const __m512 v =
          _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(om[3 * k], ch[0]), _mm512_mul_ps(om[3 * k + 1], ch[1])),
                        _mm512_mul_ps(om[3 * k + 2], ch[2]));
      // The lanes are already within 0..65535, so keeping their low 16 bits loses nothing.
      words[k] = _mm512_cvtepi32_epi16(encode_lanes(v, table));
    }
    const __m512i rg = _mm512_inserti64x4(_mm512_castsi256_si512(words[0]), words[1], 1);
    const __m512i bb = _mm512_castsi256_si512(words[2]);
    uint16_t* o = out + 3 * x;
    // Sixteen pixels are 48 words: 32 stored here and 16 by the half-width store below, so nothing
    // is written past the sixteenth pixel.
    _mm512_storeu_si512(o, _mm512_permutex2var_epi16(rg, w0, bb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi16(rg, w1, bb)));
  }
  return x;
}
QV_RAW_AVX512_END
#endif

}  // namespace

// Multiplies each pixel by the row-major matrix m and encodes it. A row of 100 pixels has 96 done
// by vectors where they are available and the last 4 by the scalar loop.
void encode_linear_row(const float* rgb, uint64_t count, const std::array<float, 9>& m,
                       const std::vector<float>& table, uint16_t* out) {
  uint64_t x = 0;
#if defined(__x86_64__)
  if (raw_rows_avx512()) x = encode_row_avx512(rgb, count, m, table.data(), out);
#endif
  for (; x < count; ++x) {
    const float r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
    for (size_t ch = 0; ch < 3; ++ch)
      out[3 * x + ch] = encode_with(table.data(), m[ch * 3] * r + m[ch * 3 + 1] * g + m[ch * 3 + 2] * b);
  }
}

namespace {

// A row whose black level is the same at every column (no column repeat, no horizontal deltas, no
// linearisation table) and whose colours alternate with a period of at most 2: the scale is then one
// subtraction and division a sample and the colour's multiplier takes turns, so the row runs sixteen
// samples a step. `m0` multiplies the even samples from `first`, `m1` the odd ones.
#if defined(__x86_64__)
QV_RAW_AVX512_BEGIN
[[gnu::target("avx512f")]] uint64_t scale_row_avx512(const uint16_t* samples, uint64_t count, float level,
                                                     float range, float m0, float m1, float* row) {
  const __m512 l = _mm512_set1_ps(level), r = _mm512_set1_ps(range);
  // The arguments run from the highest lane to the lowest, so m0 lands in lane 0 and the other
  // even lanes.
  const __m512 m = _mm512_set_ps(m1, m0, m1, m0, m1, m0, m1, m0, m1, m0, m1, m0, m1, m0, m1, m0);
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  uint64_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512i raw =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + x)));
    const __m512 q = _mm512_div_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(raw), l), r);
    _mm512_storeu_ps(row + x, _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(q, m), zero), one));
  }
  return x;
}
QV_RAW_AVX512_END
#endif

}  // namespace

// The pattern and black-level phases are stepped along the row instead of found by division at every
// pixel, which cost more than the rest of development's fill.
void scale_mosaic_row(const RawSensorImage& s, uint64_t y, uint64_t x0, uint64_t count,
                      const std::array<float, 3>& mul, float* row) {
  // The record must have a colour pattern; develop calls this for mosaics only.
  const CfaPattern& p = *s.cfa;
  const BlackLevels& b = s.black;
  const float white = white_of(s, 0);
  const uint64_t ax = s.active_area.x;
  const uint64_t v = y >= s.active_area.y ? y - s.active_area.y : 0;
  const uint64_t rr = b.repeat_rows ? b.repeat_rows : 1, rc = b.repeat_cols ? b.repeat_cols : 1;
  const uint64_t black_row = (v % rr) * rc;
  const bool has_dv = v < b.delta_v.size();
  const float dv = has_dv ? b.delta_v[v] : 0.0f;
  const bool pattern = p.cols != 0 && p.rows != 0;
  // Adding the pattern height before subtracting the origin keeps the unsigned arithmetic from
  // wrapping: y = 4, origin 1 and 2 rows give (0 + 2 - 1) % 2 = 1.
  const uint64_t cy = pattern ? (y % p.rows + p.rows - p.origin_y % p.rows) % p.rows : 0;
  uint64_t cx = pattern ? (x0 % p.cols + p.cols - p.origin_x % p.cols) % p.cols : 0;
  uint64_t u = x0 >= ax ? x0 - ax : 0;
  uint64_t uphase = u % rc;
  const uint16_t* samples = s.samples.data() + y * s.width * s.samples_per_pixel;
  const std::vector<uint16_t>* lin = s.linearization && !s.linearization->empty() ? &*s.linearization : nullptr;
  uint64_t x = 0;
#if defined(__x86_64__)
  const auto colour_of = [&](uint64_t phase) {
    const uint64_t i = phase + p.cols * cy;
    // A position missing from the pattern counts as green (1), and colour codes above 2 count as
    // 2, as in the scalar loop below.
    return std::min<uint8_t>(pattern ? (i < p.colours.size() ? p.colours[i] : 1) : 1, 2);
  };
  const bool alternating = !pattern || p.cols <= 2;
  // Multipliers are reciprocals of a normalised neutral; any other kind is left to the scalar loop,
  // whose clamp keeps a NaN and the sign of a zero.
  const bool positive_mul = std::ranges::all_of(mul, [](float m) { return m > 0 && std::isfinite(m); });
  if (alternating && positive_mul && rc == 1 && b.delta_h.empty() && !lin && s.samples_per_pixel == 1 &&
      raw_rows_avx512()) {
    float level = 0;
    // With one column and one sample per pixel, black_row alone is the index that the scalar loop
    // would compute for every column.
    if (!b.levels.empty()) level = black_row < b.levels.size() ? b.levels[black_row] : b.levels[0];
    if (has_dv) level += dv;
    const float range = white - level;
    // The scalar loop would write 0 for each of these samples too, so the row is finished here.
    if (std::isnan(range) || range < 1) {
      std::fill_n(row, count, 0.0f);
      return;
    }
    // In a two-column pattern, cx ^ 1 is the other column; with one column or no pattern both
    // multipliers are the same.
    const float m0 = mul[colour_of(cx)], m1 = mul[colour_of(pattern && p.cols == 2 ? cx ^ 1 : cx)];
    x = scale_row_avx512(samples + x0, count, level, range, m0, m1, row);
    // The scalar loop below carries on from x with its phases where the vectors left them.
    if (pattern) cx = (cx + x) % p.cols;
    // Counts only the columns already done that lie inside the active area: x0 = 4, ax = 10 and x
    // = 16 give 10. The black phase needs no step, since its period is 1 on this path.
    u += x0 + x >= ax ? std::min(x, x0 + x - ax) : 0;
  }
#endif
  for (; x < count; ++x) {
    const uint64_t X = x0 + x;
    uint8_t colour = 1;
    if (pattern) {
      const uint64_t i = cx + p.cols * cy;
      colour = i < p.colours.size() ? p.colours[i] : 1;
      if (++cx == p.cols) cx = 0;
    }
    colour = std::min<uint8_t>(colour, 2);
    float level = 0;
    if (!b.levels.empty()) {
      const uint64_t i = (black_row + uphase) * s.samples_per_pixel;
      level = i < b.levels.size() ? b.levels[i] : b.levels[0];
    }
    if (u < b.delta_h.size()) level += b.delta_h[u];
    if (has_dv) level += dv;
    uint32_t raw = samples[X * s.samples_per_pixel];
    if (lin) raw = (*lin)[std::min<size_t>(raw, lin->size() - 1)];
    const float range = white - level;
    float value = 0;
    if (!std::isnan(range) && range >= 1) {
      const float q = (static_cast<float>(raw) - level) / range;
      value = std::isfinite(q) ? q : 0.0f;
    }
    row[x] = std::clamp(value * mul[colour], 0.0f, 1.0f);
    // The black-level column and phase stay at 0 until the active area begins, matching what
    // black_at does for pixels to its left.
    if (X >= ax) {
      ++u;
      if (++uphase == rc) uphase = 0;
    }
  }
}

// Orientation 1 and values out of range hand the pixels back untouched. Otherwise each output
// pixel looks up its source, and 5 to 8 exchange width and height. For 6, output (0, 0) comes from
// the bottom-left source pixel and the top-left one goes to the top right, a quarter turn
// clockwise. Input and output exist together until the return.
OrientedPixels orient_pixels(base::UninitVector<uint16_t> pixels, uint32_t width, uint32_t height,
                             uint16_t o) {
  if (o < 2 || o > 8) return {std::move(pixels), width, height};
  const bool swap = o >= 5;
  const uint32_t ow = swap ? height : width, oh = swap ? width : height;
  base::UninitVector<uint16_t> out;
  base::prefault_plane(out, pixels.size());
  out.resize(pixels.size());  // every pixel is copied below
  const uint64_t W = width, H = height;
  // Tasks write separate output rows and only read the source, so they need no locking.
  for_row_bands(oh, ow, [&](uint64_t y) {
    for (uint64_t x = 0; x < ow; ++x) {
      uint64_t sx = 0, sy = 0;
      switch (o) {
        case 2: sx = W - 1 - x; sy = y; break;
        case 3: sx = W - 1 - x; sy = H - 1 - y; break;
        case 4: sx = x; sy = H - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = H - 1 - x; break;
        case 7: sx = W - 1 - y; sy = H - 1 - x; break;
        case 8: sx = W - 1 - y; sy = x; break;
        default: break;
      }
      std::copy_n(pixels.data() + (sy * W + sx) * 3, 3, out.data() + (y * ow + x) * 3);
    }
  });
  return {std::move(out), ow, oh};
}

// The block is read row by row, so 0, 1, 1, 2 becomes RGGB. Codes other than 0 and 1 are written
// as B.
std::string cfa_quad_name(const std::array<uint8_t, 4>& block) {
  std::string s;
  for (const uint8_t c : block) s += c == 0 ? 'R' : c == 1 ? 'G' : 'B';
  return s;
}

namespace {

// `release`: the sensor's own samples, let go once the plane holds them (null: kept).
base::expected<DevelopedImage, CameraRawError> develop(const RawSensorImage& s,
                                                       const RawDevelopOptions& options,
                                                       RawSamples* release) {
  const SensorRect c = s.crop;
  const auto need = base::checked_product(s.width, s.height, s.samples_per_pixel);
  // The offsets are compared before they are subtracted, since an offset beyond the sensor would
  // wrap to a huge remainder and let the crop through. An empty product means the sample count
  // overflowed.
  if (c.width == 0 || c.height == 0 || c.x > s.width || c.width > s.width - c.x || c.y > s.height ||
      c.height > s.height - c.y || !need || s.samples.size() < *need)
    return base::unexpected(CameraRawError::malformed("crop lies outside the sensor data"));
  if (s.samples_per_pixel != 1 && s.samples_per_pixel != 3)
    return base::unexpected(CameraRawError::unsupported(fmt::format("{} samples per pixel", s.samples_per_pixel)));
  if (s.samples_per_pixel == 1 && !s.cfa)
    return base::unexpected(CameraRawError::malformed("crop lies outside the sensor data"));
  // Limits and working memory are judged by the crop, not by the full sensor, because the plane
  // and the result are crop-sized.
  if (auto ok = check_raw_limits(options.limits, c.width, c.height, kDevelopBytesPerPixel); !ok)
    return base::unexpected(ok.error());
  // The working set is known before anything is allocated: refuse it when the system cannot give it,
  // rather than failing halfway through an allocation.
  const uint64_t working = c.width * c.height * kDevelopBytesPerPixel;
  if (const uint64_t available = base::available_memory_bytes(); working > available)
    return base::unexpected(CameraRawError::too_large(
        fmt::format("{} bytes of working memory exceed the {} available", working, available)));
  try {
    DevelopedImage out;
    out.notes = s.notes;
    Vec3 neutral{1, 1, 1};
    const auto shot = as_shot_neutral(s);
    switch (options.white_balance.mode) {
      case WhiteBalanceChoice::Mode::AsShot:
        if (shot) {
          neutral = *shot;
        } else {
          out.notes.push_back("no as-shot white balance in the file; estimated automatically (grey world)");
          neutral = estimate_grey_world(s);
        }
        break;
      case WhiteBalanceChoice::Mode::Auto: neutral = estimate_grey_world(s); break;
      case WhiteBalanceChoice::Mode::Custom: {
        const auto& m = options.white_balance.multipliers;
        // The user's multipliers are turned into a neutral so that the three modes share the same
        // path from here on.
        const auto n = normalize_neutral({1 / m[0], 1 / m[1], 1 / m[2]});
        if (!n) return base::unexpected(CameraRawError::malformed("white-balance multipliers must be positive"));
        neutral = *n;
        break;
      }
    }
    // A neutral of 0.5, 1, 0.8 gives multipliers 2, 1, 1.25, which bring grey to equal values.
    const std::array<float, 3> mul{static_cast<float>(1 / neutral[0]), static_cast<float>(1 / neutral[1]),
                                   static_cast<float>(1 / neutral[2])};
    Mat3 cam;
    if (const auto m = camera_to_xyz(s, neutral)) {
      cam = *m;
    } else {
      if (s.kind != CameraRawKind::Dng)
        out.notes.push_back("no colour calibration for this camera; camera colours are treated as sRGB primaries");
      cam = srgb_to_xyz_d50();
    }
    // A NaN exposure counts as 0 and the user's setting is held to ten stops either way. The
    // file's baseline is added after that limit: 1 stop plus a baseline of 0.5 gives a gain of
    // 2^1.5, about 2.83.
    const double ev = std::clamp(std::isnan(options.exposure_ev) ? 0.0 : options.exposure_ev, -10.0, 10.0);
    const double gain = std::exp2(ev + s.baseline_exposure);
    // The right-hand matrix acts first: camera colour to XYZ, then XYZ to the output space. The
    // gain joins this matrix only, so the demosaic works on values without exposure applied.
    const Mat3 to_out = mat3_mul(xyz_d50_to_output(options.output), cam);
    std::array<float, 9> om;
    for (size_t i = 0; i < 9; ++i) om[i] = static_cast<float>(to_out[i] * gain);

    const uint64_t w = c.width, h = c.height;
    const std::vector<float> table = build_encode_table(options.output);
    base::UninitVector<uint16_t> pixels;
    // The result is made once the sensor's own samples are let go, never beside them (46 MiB of a
    // 24-megapixel mosaic at the open's peak).
    const auto make_pixels = [&] {
      base::prefault_plane(pixels, w * h * 3);
      pixels.resize(w * h * 3);  // every row is encoded in full below
    };
    std::array<uint8_t, 4> block{};
    // Without a pattern the record has three samples per pixel, since one sample was refused
    // above; the inner loops rely on that.
    if (!s.cfa) {
      make_pixels();
      base::UninitVector<float> rgb;
      rgb.resize(w * h * 3);  // every row is written in full below
      for_row_bands(h, w, [&](uint64_t y) {
        float* row = rgb.data() + y * w * 3;
        for (uint64_t x = 0; x < w; ++x)
          for (uint64_t k = 0; k < 3; ++k)
            row[x * 3 + k] = std::clamp(scale_sample(s, c.x + x, c.y + y, k) * mul[k], 0.0f, 1.0f);
        for (uint64_t k = 0; k < 3; ++k)
          if (const auto g = gain_map_row(s, c.y + y, c.x, w, k))
            for (uint64_t x = 0; x < w; ++x) row[x * 3 + k] = std::clamp(row[x * 3 + k] * (*g)[x], 0.0f, 1.0f);
      });
      for_row_bands(h, w, [&](uint64_t y) {
        encode_linear_row(rgb.data() + y * w * 3, w, om, table, pixels.data() + y * w * 3);
      });
    } else {
      CfaPlane plane = new_cfa_plane(w, h);
      for_row_bands(h, w, [&](uint64_t y) {
        const uint64_t Y = c.y + y;
        // Points at crop column 0, past the mirrored border on the left.
        float* row = plane.row(y + kCfaBorder) + kCfaBorder;
        scale_mosaic_row(s, Y, c.x, w, mul, row);
        // A mosaic is a single plane, so its gain maps are looked up as plane 0.
        if (const auto g = gain_map_row(s, Y, c.x, w, 0))
          for (uint64_t x = 0; x < w; ++x) row[x] = std::clamp(row[x] * (*g)[x], 0.0f, 1.0f);
      });
      // Must follow the fill of all rows and precede the demosaic, which reads neighbours beyond
      // the image edge from this border.
      mirror_cfa_border(plane);
      // Here s refers to the same record that owns these samples, so nothing below may read
      // s.samples. The grey-world estimate and the scaling, which do, have already run. Swapping
      // with an empty buffer gives up the storage, where clearing could keep it.
      if (release) {
        RawSamples().swap(*release);
        base::return_free_memory();
      }
      make_pixels();
      // The pattern is taken at the crop origin, because the demosaic counts from the crop: an
      // RGGB sensor cropped from an odd column and even row becomes GRBG.
      block = cfa_quad(*s.cfa, c.x, c.y);
      for (uint8_t& b : block) b = std::min<uint8_t>(b, 2);
      // Each band is encoded as soon as it is demosaiced, while it is still in the cache: the image is
      // never held as linear floats (12 bytes a pixel, more than the plane and the result together).
      demosaic_bands(plane, options.demosaic, block, cam, [&](uint64_t y0, uint64_t n, const float* rgb) {
        // Bands arrive on several threads in no fixed order; y0 places each one, and since bands
        // do not overlap their writes do not either.
        for (uint64_t j = 0; j < n; ++j)
          encode_linear_row(rgb + j * w * 3, w, om, table, pixels.data() + (y0 + j) * w * 3);
      });
      out.cfa_name = cfa_quad_name(block);
    }
    OrientedPixels oriented = options.apply_orientation
                                  ? orient_pixels(std::move(pixels), static_cast<uint32_t>(w), static_cast<uint32_t>(h), s.orientation)
                                  : OrientedPixels{std::move(pixels), static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    out.pixels = std::move(oriented.pixels);
    out.width = oriented.width;
    out.height = oriented.height;
    // Reported multipliers are relative to the smallest, which becomes 1; the floor keeps the
    // division away from zero.
    const float least = std::max(std::min({mul[0], mul[1], mul[2]}), 1e-6f);
    out.white_balance_multipliers = {mul[0] / least, mul[1] / least, mul[2] / least};
    out.make = s.make;
    out.model = s.model;
    out.sensor_width = s.width;
    out.sensor_height = s.height;
    out.baseline_exposure = s.baseline_exposure;
    // This is the file's own tag, unchanged even when the pixels were turned above, so it does not
    // tell whether they still need turning.
    out.orientation = s.orientation;
    out.kind = s.kind;
    return out;
  } catch (const std::bad_alloc&) {
    return base::unexpected(CameraRawError::too_large(
        fmt::format("{} bytes of working memory could not be reserved", working)));
  }
}

}  // namespace

base::expected<DevelopedImage, CameraRawError> develop_raw_image(const RawSensorImage& sensor,
                                                                 const RawDevelopOptions& options) {
  // Passing null keeps the caller's samples, so they stay in memory beside the plane and the
  // result.
  return develop(sensor, options, nullptr);
}

base::expected<DevelopedImage, CameraRawError> develop_raw_image(RawSensorImage&& sensor,
                                                                 const RawDevelopOptions& options) {
  // For a mosaic the caller's samples are empty after a successful return. Three-sample records
  // and those refused by the early checks keep theirs.
  return develop(sensor, options, &sensor.samples);
}

}  // namespace qv::raw
