#include "compose/levels_curves.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fault.hpp"
#include "color/color.hpp"

namespace qv::compose {

float tone_lookup(std::span<const float> table, float v) {
  QV_ASSERT(!table.empty(), "tone lookup in an empty table");
  const size_t last = table.size() - 1;
  // Comparisons written so that NaN lands on 0 and never reaches the integer conversion.
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  const float p = c * static_cast<float>(last);
  const size_t i = static_cast<size_t>(p);
  const size_t j = std::min(i + 1, last);
  const float f = p - static_cast<float>(i);
  return table[i] * (1.0f - f) + table[j] * f;
}

std::vector<float> curve_lut(std::span<const doc::CurvePoint> points) {
  // The document model's spline is the one fit of a curve; the table samples it.
  const doc::CurveSpline spline(doc::Curve(points.begin(), points.end()));
  std::vector<float> out(kToneTableSize);
  for (size_t k = 0; k < kToneTableSize; ++k) {
    const float x = static_cast<float>(k) / 4095.0f;
    out[k] = spline.is_identity() ? x : spline(x);
  }
  return out;
}

std::vector<float> apply_master_curve(std::span<const float> master,
                                      std::span<const doc::CurvePoint> points) {
  QV_ASSERT(!master.empty(), "curve composition with an empty master table");
  std::vector<float> out = curve_lut(points);
  for (float& t : out) t = tone_lookup(master, t);
  return out;
}

namespace {

// Half away from zero, as std::round.
float levels_map(const doc::LevelsChannel& ch, float x, bool quantize, float q) {
  if (quantize && std::isfinite(q) && q >= 1.0f) {
    const float span = std::max(ch.in_white - ch.in_black, 1e-6f);
    float n = std::clamp((std::round(x * q) / q - ch.in_black) / span, 0.0f, 1.0f);
    n = std::floor(n * q + 0.5f + 0.001f) / q;
    // n is already normalised: the rest of the mapping (gamma, black limit, output range) is the
    // document model's, applied to a channel with the full input range.
    doc::LevelsChannel rest = ch;
    rest.in_black = 0.0f;
    rest.in_white = 1.0f;
    return doc::apply_levels_channel(rest, n);
  }
  return doc::apply_levels_channel(ch, x);
}

}  // namespace

std::vector<float> levels_table(const doc::LevelsChannel& channel, const doc::LevelsChannel& master,
                                bool quantize, float quant_max) {
  std::vector<float> out(kToneTableSize);
  for (size_t i = 0; i < kToneTableSize; ++i) {
    const float x = static_cast<float>(i) / 4095.0f;
    out[i] = levels_map(channel, levels_map(master, x, quantize, quant_max), quantize, quant_max);
  }
  return out;
}

namespace {

// Every setting a table depends on, as the bits of its floats (so that -0 and NaN settings never
// share tables with others) and the lengths of its curves.
using ToneKey = std::vector<uint32_t>;

void put(ToneKey& key, float v) { key.push_back(std::bit_cast<uint32_t>(v)); }

void put(ToneKey& key, const doc::LevelsChannel& c) {
  for (const float v : {c.in_black, c.in_white, c.gamma, c.out_black, c.out_white}) put(key, v);
}

void put(ToneKey& key, const doc::Curve& curve) {
  const uint64_t n = curve.size();
  key.push_back(static_cast<uint32_t>(n));
  key.push_back(static_cast<uint32_t>(n >> 32));
  for (const doc::CurvePoint& p : curve) {
    put(key, p.input);
    put(key, p.output);
  }
}

template <class Build>
std::shared_ptr<const ToneTables> kept_tables(ToneKey key, Build&& build) {
  struct Entry {
    ToneKey key;
    std::shared_ptr<const ToneTables> tables;
  };
  constexpr size_t kKept = 4;
  thread_local std::array<Entry, kKept> kept;
  thread_local size_t next = 0;
  for (const Entry& e : kept)
    if (e.tables && e.key == key) return e.tables;
  auto tables = std::make_shared<const ToneTables>(build());
  kept[next] = Entry{std::move(key), tables};
  next = (next + 1) % kKept;
  return tables;
}

void pair_up(const ToneTables& t, std::vector<float>& pairs) {
  pairs.resize(3 * 2 * kToneTableSize);
  for (size_t c = 0; c < 3; ++c) {
    float* q = pairs.data() + c * 2 * kToneTableSize;
    for (size_t i = 0; i < kToneTableSize; ++i) {
      q[2 * i] = t.t[c][i];
      q[2 * i + 1] = t.t[c][std::min(i + 1, kToneTableSize - 1)];
    }
  }
}

}  // namespace

ToneTables build_tone_tables(const doc::Levels& lv, bool quantize, float quant_max) {
  const doc::LevelsChannel identity{};
  const doc::LevelsChannel& master = lv.space == doc::ChannelSpace::Lab ? identity : lv.master;
  // levels_table of each channel, with the shared master mapping evaluated once per entry.
  std::vector<float> m(kToneTableSize);
  for (size_t i = 0; i < kToneTableSize; ++i)
    m[i] = levels_map(master, static_cast<float>(i) / 4095.0f, quantize, quant_max);
  const doc::LevelsChannel* channels[4] = {&lv.per_channel[0], &lv.per_channel[1], &lv.per_channel[2],
                                           lv.space == doc::ChannelSpace::Cmyk ? &lv.black : &identity};
  ToneTables t;
  for (int k = 0; k < 4; ++k) {
    t.t[k].resize(kToneTableSize);
    for (size_t i = 0; i < kToneTableSize; ++i)
      t.t[k][i] = levels_map(*channels[k], m[i], quantize, quant_max);
  }
  pair_up(t, t.rgb_pairs);
  return t;
}

ToneTables build_tone_tables(const doc::Curves& cv) {
  std::vector<float> master;
  if (cv.space == doc::ChannelSpace::Lab) {
    master.resize(kToneTableSize);
    for (size_t i = 0; i < kToneTableSize; ++i) master[i] = static_cast<float>(i) / 4095.0f;
  } else {
    master = curve_lut(cv.master);
  }
  ToneTables t;
  for (int k = 0; k < 3; ++k) t.t[k] = apply_master_curve(master, cv.per_channel[k]);
  t.t[3] = cv.space == doc::ChannelSpace::Cmyk ? apply_master_curve(master, cv.black)
                                               : apply_master_curve(master, {});
  pair_up(t, t.rgb_pairs);
  return t;
}

std::shared_ptr<const ToneTables> shared_tone_tables(const doc::Levels& lv, bool quantize, float quant_max) {
  ToneKey key{0, static_cast<uint32_t>(lv.space), quantize ? 1u : 0u};
  put(key, quant_max);
  put(key, lv.master);
  for (const doc::LevelsChannel& c : lv.per_channel) put(key, c);
  put(key, lv.black);
  return kept_tables(std::move(key), [&] { return build_tone_tables(lv, quantize, quant_max); });
}

std::shared_ptr<const ToneTables> shared_tone_tables(const doc::Curves& cv) {
  ToneKey key{1, static_cast<uint32_t>(cv.space)};
  put(key, cv.master);
  for (const doc::Curve& c : cv.per_channel) put(key, c);
  put(key, cv.black);
  return kept_tables(std::move(key), [&] { return build_tone_tables(cv); });
}

namespace {

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// look() on a table of kToneTableSize entries, without the size check of tone_lookup.
[[maybe_unused]] inline float look4096(const float* t, float v) {
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN reads entry 0
  const float p = c * 4095.0f;
  const uint32_t i = static_cast<uint32_t>(p);
  const uint32_t j = i < 4095u ? i + 1 : 4095u;
  const float f = p - static_cast<float>(i);
  return t[i] * (1.0f - f) + t[j] * f;
}

#if defined(__x86_64__)
// The RGB loop on wider vectors: the same operations as look4096 in the same order, the two
// neighbours of each channel read with one load from its pair table (entry i at 2i, its upper
// neighbour at 2i + 1), and lanes of pixels whose alpha is not above 0, and every alpha lane, left as
// they were.

// Both neighbours of a pixel's three channels from the pair tables at indices (i0, i1, i2): (a0, a1,
// a2, b2) and (b0, b1, b2, a2), a the entry at i, b its upper neighbour (the last lane is don't-care).
struct Neighbours {
  __m128 a, b;
};
// The pixel's four indices come as two 64-bit pairs taken straight from the index vector: an index
// array written and read back was turned into one lane extraction per index.
__attribute__((target("avx2"))) inline Neighbours neighbours(const double* q0, const double* q1, const double* q2,
                                                              __m128i i) {
  const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(i));
  const auto i2 = static_cast<uint32_t>(_mm_extract_epi64(i, 1));
  const __m128 ab01 = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(q0 + static_cast<uint32_t>(lo)), q1 + (lo >> 32)));
  const __m128 ab2 = _mm_castpd_ps(_mm_load_sd(q2 + i2));
  return {_mm_shuffle_ps(ab01, ab2, _MM_SHUFFLE(1, 0, 2, 0)), _mm_shuffle_ps(ab01, ab2, _MM_SHUFFLE(0, 1, 3, 1))};
}

// Four pixels per step in two 256-bit vectors. The table reads are plain 8-byte loads: on many
// processors (this one's measured among them) a gather is slower than the loads it stands for, and so
// was a block of indices written to an array and loaded in a separate scalar pass. Pixels whose
// alpha is not above 0 read the tables like the others (the clamped position is always a valid index)
// and are put back unchanged by the final blend, so no lane branches.
__attribute__((target("avx2"))) size_t apply_rgb_avx2(const float* pairs, float* p, size_t n) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), top = _mm256_set1_ps(4095.0f);
  const __m256 rgb = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
  const double* q0 = reinterpret_cast<const double*>(pairs);
  const double* q1 = q0 + kToneTableSize;
  const double* q2 = q1 + kToneTableSize;
  size_t k = 0;
  for (; k + 4 <= n; k += 4, p += 16) {
    const __m256 v0 = _mm256_loadu_ps(p), v1 = _mm256_loadu_ps(p + 8);
    const __m256 pos0 = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v0, zero), one), top);
    const __m256 pos1 = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v1, zero), one), top);
    const __m256i i0 = _mm256_cvttps_epi32(pos0), i1 = _mm256_cvttps_epi32(pos1);
    const __m256 f0 = _mm256_sub_ps(pos0, _mm256_cvtepi32_ps(i0));
    const __m256 f1 = _mm256_sub_ps(pos1, _mm256_cvtepi32_ps(i1));
    const Neighbours n0 = neighbours(q0, q1, q2, _mm256_castsi256_si128(i0));
    const Neighbours n1 = neighbours(q0, q1, q2, _mm256_extracti128_si256(i0, 1));
    const Neighbours n2 = neighbours(q0, q1, q2, _mm256_castsi256_si128(i1));
    const Neighbours n3 = neighbours(q0, q1, q2, _mm256_extracti128_si256(i1, 1));
    const __m256 a0 = _mm256_insertf128_ps(_mm256_castps128_ps256(n0.a), n1.a, 1);
    const __m256 b0 = _mm256_insertf128_ps(_mm256_castps128_ps256(n0.b), n1.b, 1);
    const __m256 a1 = _mm256_insertf128_ps(_mm256_castps128_ps256(n2.a), n3.a, 1);
    const __m256 b1 = _mm256_insertf128_ps(_mm256_castps128_ps256(n2.b), n3.b, 1);
    const __m256 out0 = _mm256_add_ps(_mm256_mul_ps(a0, _mm256_sub_ps(one, f0)), _mm256_mul_ps(b0, f0));
    const __m256 out1 = _mm256_add_ps(_mm256_mul_ps(a1, _mm256_sub_ps(one, f1)), _mm256_mul_ps(b1, f1));
    const __m256 live0 = _mm256_and_ps(_mm256_cmp_ps(_mm256_permute_ps(v0, 0xFF), zero, _CMP_GT_OQ), rgb);
    const __m256 live1 = _mm256_and_ps(_mm256_cmp_ps(_mm256_permute_ps(v1, 0xFF), zero, _CMP_GT_OQ), rgb);
    _mm256_storeu_ps(p, _mm256_blendv_ps(v0, out0, live0));
    _mm256_storeu_ps(p + 8, _mm256_blendv_ps(v1, out1, live1));
  }
  return k;
}
#endif

void apply_rgb(const ToneTables& t, std::span<float> px, raster::VectorLevel level) {
  float* p = px.data();
  size_t n = px.size() / 4;
#if defined(__SSE2__)
  // Each table is read as pairs (entry i, entry min(i + 1, 4095)) so that one load (or gather) serves
  // both neighbours.
  thread_local std::vector<float> own;
  const std::vector<float>* pairs = &t.rgb_pairs;
  if (pairs->size() != 3 * 2 * kToneTableSize) {
    pair_up(t, own);
    pairs = &own;
  }
#if defined(__x86_64__)
  level = std::min(level, raster::best_vector_level());
  if (level != raster::VectorLevel::Scalar) {
    // The AVX2 loop serves the AVX-512 level too: the arithmetic is a small share of the step, and
    // wider vectors would only add shuffles around the same table loads.
    const size_t done = apply_rgb_avx2(pairs->data(), p, n);
    p += 4 * done;
    n -= done;
  }
#endif
  // One pixel per vector, the same operations as look4096 in the same order (bit-identical), without
  // the branches of the scalar clamp.
  const double* q0 = reinterpret_cast<const double*>(pairs->data());
  const double* q1 = q0 + kToneTableSize;
  const double* q2 = q1 + kToneTableSize;
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), top = _mm_set1_ps(4095.0f);
  const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  for (size_t k = 0; k < n; ++k, p += 4) {
    if (!(p[3] > 0.0f)) continue;
    const __m128 v = _mm_loadu_ps(p);
    // max(v, 0) gives its second operand for NaN, so NaN reads entry 0 as in look4096.
    const __m128 c = _mm_min_ps(_mm_max_ps(v, zero), one);
    const __m128 pos = _mm_mul_ps(c, top);
    const __m128i i = _mm_cvttps_epi32(pos);
    const __m128 f = _mm_sub_ps(pos, _mm_cvtepi32_ps(i));
    const int32_t i0 = _mm_cvtsi128_si32(i), i1 = _mm_cvtsi128_si32(_mm_srli_si128(i, 4)),
                  i2 = _mm_cvtsi128_si32(_mm_srli_si128(i, 8));
    // (a0, b0, a1, b1) and (a2, b2): a the entry at i, b its upper neighbour.
    const __m128 ab01 = _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(q0 + i0), q1 + i1));
    const __m128 ab2 = _mm_castpd_ps(_mm_load_sd(q2 + i2));
    const __m128 a = _mm_shuffle_ps(ab01, ab2, _MM_SHUFFLE(1, 0, 2, 0));  // a0, a1, a2, b2
    const __m128 b = _mm_shuffle_ps(ab01, ab2, _MM_SHUFFLE(0, 1, 3, 1));  // b0, b1, b2, a2
    const __m128 out = _mm_add_ps(_mm_mul_ps(a, _mm_sub_ps(one, f)), _mm_mul_ps(b, f));
    _mm_storeu_ps(p, _mm_or_ps(_mm_and_ps(rgb, out), _mm_andnot_ps(rgb, v)));  // alpha kept
  }
#else
  (void)level;
  const float* t0 = t.t[0].data();
  const float* t1 = t.t[1].data();
  const float* t2 = t.t[2].data();
  for (size_t k = 0; k < n; ++k, p += 4) {
    if (!(p[3] > 0.0f)) continue;
    p[0] = look4096(t0, p[0]);
    p[1] = look4096(t1, p[1]);
    p[2] = look4096(t2, p[2]);
  }
#endif
}

void apply_cmyk(const ToneTables& t, std::span<float> px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    float* p = px.data() + i;
    if (!(p[3] > 0.0f)) continue;
    const color::Cmyk in = color::rgb_to_cmyk({p[0], p[1], p[2]});
    color::Cmyk out;
    for (int k = 0; k < 4; ++k) out[k] = 1.0f - tone_lookup(t.t[k], 1.0f - in[k]);
    if (out == in) continue;
    // Only the change is carried back, so that conversion error of an unchanged colour never shows.
    const color::Rgb a = color::cmyk_to_rgb(out);
    const color::Rgb b = color::cmyk_to_rgb(in);
    for (int k = 0; k < 3; ++k) p[k] = clamp01(p[k] + a[k] - b[k]);
  }
}

void apply_lab(const ToneTables& t, std::span<float> px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    float* p = px.data() + i;
    if (!(p[3] > 0.0f)) continue;
    const color::Lab lab = color::srgb_to_lab({p[0], p[1], p[2]});
    const std::array<float, 3> n{lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f, (lab[2] + 128.0f) / 255.0f};
    const std::array<float, 3> m{tone_lookup(t.t[0], n[0]), tone_lookup(t.t[1], n[1]),
                                 tone_lookup(t.t[2], n[2])};
    if (m == n) continue;
    const color::Rgb a = color::lab_to_srgb({m[0] * 100.0f, m[1] * 255.0f - 128.0f, m[2] * 255.0f - 128.0f});
    const color::Rgb b = color::lab_to_srgb(lab);
    for (int k = 0; k < 3; ++k) p[k] = clamp01(p[k] + a[k] - b[k]);
  }
}

}  // namespace

void apply_tone_tables(const ToneTables& tables, doc::ChannelSpace space, std::span<float> pixels,
                       raster::VectorLevel level) {
  for (const auto& t : tables.t) QV_ASSERT(t.size() == kToneTableSize, "tone table of the wrong size");
  switch (space) {
    case doc::ChannelSpace::Rgb:
      apply_rgb(tables, pixels, level);
      break;
    case doc::ChannelSpace::Cmyk:
      apply_cmyk(tables, pixels);
      break;
    case doc::ChannelSpace::Lab:
      apply_lab(tables, pixels);
      break;
  }
}

}  // namespace qv::compose
