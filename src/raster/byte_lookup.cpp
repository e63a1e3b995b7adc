// Byte-table lookups over RGBA8 runs: a scalar loop, an AVX2 loop of table gathers, an AVX2 loop that
// computes rows fitted as a rounded line, and an AVX-512 loop of byte permutes over the table split
// into one 256-byte plane per channel.
#include "raster/byte_lookup.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace qv::raster {

namespace {

// The fitted form's value of byte v before its carry; the vector loop computes the same in 16-bit lanes
// (a high multiply, an add that cannot carry out of 16 bits, a shift).
uint32_t affine_value(uint32_t v, uint32_t slope, uint32_t offset, uint32_t base) {
  return base + (((((v << 8) * slope) >> 16) + offset) >> 8);
}

// The byte values in bit-reversed order: a slope that is off shows at far-apart values first, so
// the interval checks below give up on it after a few of them.
constexpr std::array<uint8_t, 256> kSpreadOrder = [] {
  std::array<uint8_t, 256> order{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t r = 0;
    for (uint32_t b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
    order[v] = static_cast<uint8_t>(r);
  }
  return order;
}();

// One channel of a row being fitted: its bytes and the least-squares slope of them (in 1/65536).
struct ChannelRow {
  std::array<int32_t, 256> t{};
  int32_t centre = 0;
};

ChannelRow channel_row(const uint8_t* row, size_t k) {
  ChannelRow c;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int32_t v = 0; v < 256; ++v) {
    c.t[v] = row[4 * v + k];
    sx += v, sy += c.t[v], sxx += double(v) * v, sxy += double(v) * c.t[v];
  }
  double b = (256 * sxy - sx * sy) / (256 * sxx - sx * sx);
  if (!(b >= 0)) b = 0;
  c.centre = static_cast<int32_t>(std::clamp(std::lround(b * 65536), 0L, 65535L));
  return c;
}

// The offsets that fit `slope` and `base` when every byte must be the form's value or up to `below`
// under it: byte v fits when 256 (t - base - below) <= g + offset < 256 (t - base + 1), g the high
// product, so the offsets form an interval [lo, hi] (empty when lo > hi). `binding` gets the values
// that set lo and hi (0 where the offset's own range 0..255 does, as for value 0, whose g is 0); the
// values of `first` are checked first, as a neighbouring slope mostly fails on the same two.
struct OffsetRange {
  int32_t lo = 0, hi = 255;
  std::array<uint32_t, 2> binding{0, 0};
};

OffsetRange offset_range(const ChannelRow& c, int32_t slope, int32_t base, int32_t below,
                         const std::array<uint32_t, 2>& first) {
  OffsetRange r;
  const auto take = [&](uint32_t v) {
    const int32_t g = static_cast<int32_t>(((v << 8) * static_cast<uint32_t>(slope)) >> 16);
    const int32_t l = 256 * (c.t[v] - base - below) - g, h = 256 * (c.t[v] - base + 1) - 1 - g;
    if (l > r.lo) r.lo = l, r.binding[0] = v;
    if (h < r.hi) r.hi = h, r.binding[1] = v;
  };
  take(first[0]);
  take(first[1]);
  for (size_t i = 0; i < 256 && r.lo <= r.hi; ++i) take(kSpreadOrder[i]);
  return r;
}

// Stores the form of channel k and the carry bits of the bytes that are one more than its value; a
// form found with no room below its value (`below` 0) has none.
void record_channel(const ChannelRow& c, size_t k, int32_t slope, int32_t offset, int32_t base, int32_t below,
                    AffineByteRow& fit) {
  fit.slope[k] = static_cast<uint16_t>(slope);
  fit.offset[k] = static_cast<uint8_t>(offset);
  fit.base[k] = static_cast<uint8_t>(base);
  fit.carry[k].fill(0);
  for (uint32_t v = 0; v < 256 && below > 0; ++v) {
    const uint32_t value = affine_value(v, static_cast<uint32_t>(slope), static_cast<uint32_t>(offset),
                                        static_cast<uint32_t>(base));
    if (static_cast<uint32_t>(c.t[v]) != value) fit.carry[k][v >> 3] |= static_cast<uint8_t>(1u << (v & 7));
  }
}

constexpr int32_t kReach = 320;  // a least-squares slope is within this of a fitting one on rounded lines

// A form of channel k with no carry bits, walking from the least-squares slope towards the side the
// failing pair of values points to. For the pair (f setting lo, h setting hi) the gap lo - hi closes
// only as g(f) - g(h) grows, which it does at (f - h) / 256 a slope step give or take 2 for the floors:
// so every slope short of 256 (lo - hi - 2) / (f - h) steps fails too and is jumped over. The walk
// gives up after a few dozen slopes or out of reach; the carry search then takes the channel.
bool fit_channel_exact(const ChannelRow& c, size_t k, AffineByteRow& fit) {
  const int32_t base = c.t[0];
  std::array<uint32_t, 2> first{0, 255};
  int32_t slope = c.centre;
  for (int tries = 0; tries < 48; ++tries) {
    if (slope < 0 || slope > 65535 || std::abs(slope - c.centre) > kReach) return false;
    const OffsetRange r = offset_range(c, slope, base, 0, first);
    if (r.lo <= r.hi) {
      record_channel(c, k, slope, r.lo, base, 0, fit);
      return true;
    }
    first = r.binding;
    const int32_t spread = static_cast<int32_t>(r.binding[0]) - static_cast<int32_t>(r.binding[1]);
    const int32_t jump = std::max(1, 256 * (r.lo - r.hi - 2) / std::max(1, std::abs(spread)));
    slope += spread > 0 ? jump : -jump;
  }
  return false;
}

// A form of channel k allowing carries: every byte the form's value or one more. The slope is searched
// outwards from the least-squares slope, the base from the first byte down by one.
bool fit_channel_carried(const ChannelRow& c, size_t k, AffineByteRow& fit) {
  std::array<uint32_t, 2> first{0, 255};
  for (const int32_t base : {c.t[0], c.t[0] - 1}) {
    if (base < 0) continue;
    for (int32_t j = 0; j <= 2 * kReach; ++j) {
      const int32_t slope = c.centre + ((j & 1) ? -(j + 1) / 2 : j / 2);  // centre, +1, -1, +2, ...
      if (slope < 0 || slope > 65535) continue;
      const OffsetRange r = offset_range(c, slope, base, 1, first);
      if (r.lo <= r.hi) {
        record_channel(c, k, slope, r.lo, base, 1, fit);
        return true;
      }
      first = r.binding;
    }
  }
  return false;
}

}  // namespace

AffineByteRow fit_affine_row(const uint8_t* row) {
  AffineByteRow fit;
  // A fit without carries lets the lookup skip them; most rows of a composited colour have one.
  for (size_t k = 0; k < 3; ++k) {
    const ChannelRow c = channel_row(row, k);
    if (!fit_channel_exact(c, k, fit) && !fit_channel_carried(c, k, fit)) return AffineByteRow{};
  }
  fit.fitted = true;
  for (size_t k = 0; k < 3; ++k)
    if (std::ranges::any_of(fit.carry[k], [](uint8_t b) { return b != 0; }))
      fit.carried |= static_cast<uint8_t>(1u << k);
  return fit;
}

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

// The fitted form's constants in vector registers. Channel constants repeat over the sixteen 16-bit
// lanes (two pixels of four lanes per half); the alpha lane's slope is zero and its offset gives the
// row's alpha. The base goes into the high byte of the offset: the sum cannot pass 16 bits, as the
// form's value is at most the row's byte, so its high byte is base plus the line.
struct AffineLanes {
  __m256i slope, offset;
  __m256i red_lo, red_hi, green_lo, green_hi, blue_lo, blue_hi;  // 16-entry halves of the carry tables
};

__attribute__((target("avx2"), always_inline)) inline AffineLanes affine_lanes(const uint8_t* row,
                                                                               const AffineByteRow& f) {
  alignas(32) uint16_t slopes[16]{}, offsets[16]{};
  for (int j = 0; j < 16; ++j) {
    const int k = j % 4;
    slopes[j] = k == 3 ? 0 : f.slope[k];
    offsets[j] = static_cast<uint16_t>(k == 3 ? row[3] << 8 : f.base[k] << 8 | f.offset[k]);
  }
  AffineLanes c;
  c.slope = _mm256_load_si256(reinterpret_cast<const __m256i*>(slopes));
  c.offset = _mm256_load_si256(reinterpret_cast<const __m256i*>(offsets));
  __m256i* halves[3][2] = {{&c.red_lo, &c.red_hi}, {&c.green_lo, &c.green_hi}, {&c.blue_lo, &c.blue_hi}};
  for (size_t k = 0; k < 3; ++k)
    for (size_t h = 0; h < 2; ++h)
      *halves[k][h] = _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.carry[k].data() + 16 * h)));
  return c;
}

// A channel's carry byte for each byte of `v` (`index` its bits 3..6), the table half chosen by the
// value's top bit (blendv reads that bit).
__attribute__((target("avx2"), always_inline)) inline __m256i carry_bytes(__m256i v, __m256i index,
                                                                          __m256i table_lo,
                                                                          __m256i table_hi) {
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(table_lo, index), _mm256_shuffle_epi8(table_hi, index), v);
}

// Eight pixels through the form: the line in 16-bit lanes (a high multiply, an add, a shift), then the
// carry bit of each byte of the channels in `Carried` (bit k for channel k) from two 16-entry shuffles
// of the channel's 32-byte carry table chosen by the byte's top bit. Channels whose row is the line
// alone skip their shuffles: the final min with a mask holding 1 only in carried channels drops
// whatever the other lanes picked up.
template <uint32_t Carried>
__attribute__((target("avx2"), always_inline)) inline __m256i affine_pixels(__m256i v, const AffineLanes& c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, v), c.slope), c.offset), 8);
  const __m256i hi = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, v), c.slope), c.offset), 8);
  const __m256i line = _mm256_packus_epi16(lo, hi);
  if constexpr (Carried == 0) {
    return line;
  } else {
    const __m256i index = _mm256_and_si256(_mm256_srli_epi16(v, 3), _mm256_set1_epi8(15));
    __m256i byte;
    if constexpr ((Carried & 1) != 0) byte = carry_bytes(v, index, c.red_lo, c.red_hi);
    if constexpr ((Carried & 2) != 0) {
      const __m256i g = carry_bytes(v, index, c.green_lo, c.green_hi);
      byte = (Carried & 1) != 0 ? _mm256_blendv_epi8(byte, g, _mm256_set1_epi32(0x0000FF00)) : g;
    }
    if constexpr ((Carried & 4) != 0) {
      const __m256i b = carry_bytes(v, index, c.blue_lo, c.blue_hi);
      byte = (Carried & 3) != 0 ? _mm256_blendv_epi8(byte, b, _mm256_set1_epi32(0x00FF0000)) : b;
    }
    const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4,
                                          8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i bit = _mm256_shuffle_epi8(bits, _mm256_and_si256(v, _mm256_set1_epi8(7)));
    constexpr uint32_t kOnes =
        ((Carried & 1) ? 0x01u : 0u) | ((Carried & 2) ? 0x0100u : 0u) | ((Carried & 4) ? 0x010000u : 0u);
    return _mm256_add_epi8(line, _mm256_min_epu8(_mm256_and_si256(byte, bit), _mm256_set1_epi32(kOnes)));
  }
}

// Which bytes of `v` equal `want`: a bit per byte.
__attribute__((target("avx2"), always_inline)) inline uint32_t equal_bytes(__m256i v, __m256i want) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, want)));
}

// Sixteen pixels a step while both vectors hold the run's alpha (every fourth byte compared), then
// eight, then the scalar tail that finds where the run ends.
template <uint32_t Carried>
__attribute__((target("avx2"))) size_t lookup_affine_avx2(uint8_t* px, size_t count, uint8_t alpha,
                                                          const uint8_t* row, const AffineByteRow& f) {
  const AffineLanes lanes = affine_lanes(row, f);
  const __m256i want = _mm256_set1_epi8(static_cast<char>(alpha));
  constexpr uint32_t kAlphaLanes = 0x88888888u;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    auto* at = reinterpret_cast<__m256i*>(px + 4 * i);
    // A page ahead: the processor's own prefetchers stop at page boundaries, and at a few cycles a
    // pixel this loop would otherwise wait on every new page. Past the run's end it is only a hint.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + 4096), _MM_HINT_T0);
    const __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1);
    if ((equal_bytes(a, want) & equal_bytes(b, want) & kAlphaLanes) != kAlphaLanes) break;
    _mm256_storeu_si256(at, affine_pixels<Carried>(a, lanes));
    _mm256_storeu_si256(at + 1, affine_pixels<Carried>(b, lanes));
  }
  for (; i + 8 <= count; i += 8) {
    auto* at = reinterpret_cast<__m256i*>(px + 4 * i);
    const __m256i v = _mm256_loadu_si256(at);
    if ((equal_bytes(v, want) & kAlphaLanes) != kAlphaLanes) break;
    _mm256_storeu_si256(at, affine_pixels<Carried>(v, lanes));
  }
  return i + lookup_rgb_run_scalar(px + 4 * i, count - i, alpha, row);
}

// The loop for the channels whose rows have carry bits.
size_t lookup_affine_avx2_for(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row,
                              const AffineByteRow& f) {
  using Loop = size_t (*)(uint8_t*, size_t, uint8_t, const uint8_t*, const AffineByteRow&);
  static constexpr std::array<Loop, 8> kLoops{
      lookup_affine_avx2<0>, lookup_affine_avx2<1>, lookup_affine_avx2<2>, lookup_affine_avx2<3>,
      lookup_affine_avx2<4>, lookup_affine_avx2<5>, lookup_affine_avx2<6>, lookup_affine_avx2<7>};
  return kLoops[f.carried & 7u](px, count, alpha, row, f);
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

bool affine_rows_pay(VectorLevel level) {
#if defined(__x86_64__)
  level = std::min(level, best_vector_level());
  return level >= VectorLevel::Avx2 && !(level == VectorLevel::Avx512 && have_byte_permutes());
#else
  (void)level;
  return false;
#endif
}

size_t lookup_rgb_run(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row, const AffineByteRow& fit,
                      VectorLevel level) {
#if defined(__x86_64__)
  if (fit.fitted && affine_rows_pay(level)) return lookup_affine_avx2_for(px, count, alpha, row, fit);
#endif
  return lookup_rgb_run(px, count, alpha, row, level);
}

}  // namespace qv::raster
