#include "raw/sony.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "raw/bands.hpp"

namespace qv::raw {

bool is_sony_compressed(const TiffReader& reader, const TiffIfd& raw) {
  if (tag_uint(reader, raw, 259) != 32767u) return false;
  if (const auto type = tag_uint(reader, raw, 0x7000)) return *type == 2;
  const uint64_t w = tag_uint(reader, raw, 256).value_or(0), h = tag_uint(reader, raw, 257).value_or(0);
  uint64_t s = 0;
  for (const uint32_t c : tag_uints(reader, raw, 279)) s += c;
  return s != 0 && s == w * h;
}

std::optional<std::vector<uint16_t>> sony_tone_table(const std::vector<uint32_t>& c) {
  if (c.size() != 4 || !(c[0] <= c[1] && c[1] <= c[2] && c[2] <= c[3] && c[3] <= 16384)) return std::nullopt;
  std::vector<uint16_t> t(2048);
  for (uint32_t i = 0; i < 2048; ++i) {
    const uint64_t x = 8 * uint64_t{i};
    uint64_t y;
    const uint64_t y1 = c[0] + 2 * uint64_t{c[1] - c[0]}, y2 = y1 + 4 * uint64_t{c[2] - c[1]},
                   y3 = y2 + 8 * uint64_t{c[3] - c[2]};
    if (x <= c[0])
      y = x;
    else if (x <= c[1])
      y = c[0] + 2 * (x - c[0]);
    else if (x <= c[2])
      y = y1 + 4 * (x - c[1]);
    else if (x <= c[3])
      y = y2 + 8 * (x - c[2]);
    else
      y = y3 + 16 * (x - c[3]);
    t[i] = static_cast<uint16_t>(std::min<uint64_t>(y / 4, 16383));
  }
  return t;
}

std::array<uint16_t, 16> decode_sony_block(const uint8_t* b, const std::vector<uint16_t>& table) {
  uint64_t lo, hi;
  std::memcpy(&lo, b, 8);
  std::memcpy(&hi, b + 8, 8);
  if constexpr (std::endian::native == std::endian::big)
    lo = __builtin_bswap64(lo), hi = __builtin_bswap64(hi);
  const unsigned __int128 v = static_cast<unsigned __int128>(hi) << 64 | lo;
  const uint32_t mx = static_cast<uint32_t>(v & 0x7FF), mn = static_cast<uint32_t>((v >> 11) & 0x7FF);
  const uint32_t imax = static_cast<uint32_t>((v >> 22) & 15), imin = static_cast<uint32_t>((v >> 26) & 15);
  const uint32_t d = mx >= mn ? mx - mn : 0;
  // The smallest s with d < 128 << s.
  const uint32_t s = d < 128 ? 0 : static_cast<uint32_t>(std::bit_width(d)) - 7;
  // The fourteen 7-bit steps in stream order; pixel i takes the step after those the pixels before it
  // took, the maximum's and the minimum's places taking none. When both share a place, the fifteenth
  // pixel finds no step left in the block and takes the minimum.
  uint32_t step[14];
  for (uint32_t j = 0; j < 14; ++j) step[j] = static_cast<uint32_t>(v >> (30 + 7 * j)) & 0x7F;
  const uint16_t* t = table.data();
  std::array<uint16_t, 16> out;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t k = i - (imax < i) - (imin < i && imin != imax);
    const uint32_t stepped = k < 14 ? std::min<uint32_t>(mn + (step[k] << s), 2047) : mn;
    out[i] = t[i == imax ? mx : i == imin ? mn : stepped];
  }
  return out;
}

#if defined(__x86_64__)
QV_RAW_AVX512_BEGIN
namespace {

// The tone curve's knees broadcast. sony_tone_table's entry i is the curve at x = 8 i over 4, at most
// 16383, the curve's slope doubling past each knee from 1: x plus, past knee j, 2^j (x - c_j). Worked
// out in the lanes, which is cheaper than gathering sixteen entries, and the same integers.
struct SonyKnees {
  __m512i c[4];
};

[[gnu::target("avx512f,avx512bw")]] inline __m512i sony_tone_lanes(__m512i index, const SonyKnees& knees) {
  const __m512i x = _mm512_slli_epi32(index, 3), zero = _mm512_setzero_si512();
  __m512i y = x;
  for (int j = 0; j < 4; ++j)
    y = _mm512_add_epi32(y, _mm512_slli_epi32(_mm512_max_epi32(_mm512_sub_epi32(x, knees.c[j]), zero), j));
  return _mm512_min_epi32(_mm512_srli_epi32(y, 2), _mm512_set1_epi32(16383));
}

// decode_sony_block on the sixteen 32-bit lanes of one vector, pixel i in lane i: the steps are cut
// from the block for stream places 0..13 at once, then each pixel picks its place with a permute.
[[gnu::target("avx512f,avx512bw")]] inline __m512i sony_block_lanes(const uint8_t* b,
                                                                    const SonyKnees& knees) {
  uint64_t lo;
  std::memcpy(&lo, b, 8);
  const uint32_t mx = static_cast<uint32_t>(lo & 0x7FF), mn = static_cast<uint32_t>((lo >> 11) & 0x7FF);
  const uint32_t imax = static_cast<uint32_t>((lo >> 22) & 15), imin = static_cast<uint32_t>((lo >> 26) & 15);
  const uint32_t d = mx >= mn ? mx - mn : 0;
  const uint32_t s = d < 128 ? 0 : static_cast<uint32_t>(std::bit_width(d)) - 7;
  // Step j starts at bit 30 + 7 j: the two bytes from bit (30 + 7 j) / 8 hold it (the last step's
  // second byte lies past the block and reads as zero); lanes 14 and 15 hold no step.
  const __m512i bytes = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  alignas(64) static constexpr uint8_t kPick[64] = {
      3,  4,  0x80, 0x80, 4,  5,    0x80, 0x80, 5,    6,    0x80, 0x80, 6,    7,    0x80, 0x80,
      7,  8,  0x80, 0x80, 8,  9,    0x80, 0x80, 9,    10,   0x80, 0x80, 9,    10,   0x80, 0x80,
      10, 11, 0x80, 0x80, 11, 12,   0x80, 0x80, 12,   13,   0x80, 0x80, 13,   14,   0x80, 0x80,
      14, 15, 0x80, 0x80, 15, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  const __m512i shifts = _mm512_setr_epi32(6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 0);
  const __m512i steps =
      _mm512_and_si512(_mm512_srlv_epi32(_mm512_shuffle_epi8(bytes, _mm512_load_si512(kPick)), shifts),
                       _mm512_set1_epi32(0x7F));
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i one = _mm512_set1_epi32(1);
  __m512i k =
      _mm512_mask_sub_epi32(lane, _mm512_cmpgt_epi32_mask(lane, _mm512_set1_epi32(int(imax))), lane, one);
  if (imin != imax)
    k = _mm512_mask_sub_epi32(k, _mm512_cmpgt_epi32_mask(lane, _mm512_set1_epi32(int(imin))), k, one);
  const __m512i vmn = _mm512_set1_epi32(int(mn));
  __m512i idx = _mm512_min_epi32(
      _mm512_add_epi32(vmn, _mm512_sllv_epi32(_mm512_permutexvar_epi32(k, steps), _mm512_set1_epi32(int(s)))),
      _mm512_set1_epi32(2047));
  idx = _mm512_mask_mov_epi32(idx, _mm512_cmpgt_epi32_mask(k, _mm512_set1_epi32(13)), vmn);
  idx = _mm512_mask_mov_epi32(idx, __mmask16(1u << imin), vmn);
  idx = _mm512_mask_mov_epi32(idx, __mmask16(1u << imax), _mm512_set1_epi32(int(mx)));
  return sony_tone_lanes(idx, knees);
}

// One row of 32-pixel pairs: block A's pixels in the even columns, block B's in the odd ones.
[[gnu::target("avx512f,avx512bw")]] void decode_sony_row_avx512(const uint8_t* row, uint64_t pairs,
                                                                const std::vector<uint32_t>& curve,
                                                                uint16_t* out) {
  SonyKnees knees;
  for (int j = 0; j < 4; ++j) knees.c[j] = _mm512_set1_epi32(static_cast<int>(curve[size_t(j)]));
  for (uint64_t k = 0; k < pairs; ++k) {
    const __m512i a = sony_block_lanes(row + 32 * k, knees), b = sony_block_lanes(row + 32 * k + 16, knees);
    _mm512_storeu_si512(out + 32 * k, _mm512_or_si512(a, _mm512_slli_epi32(b, 16)));
  }
}

}  // namespace
QV_RAW_AVX512_END
#endif

base::expected<IfdSamples, CameraRawError> decode_sony_compressed(const TiffReader& reader,
                                                                  const TiffIfd& raw,
                                                                  const RawLimits& limits) {
  const auto w = tag_uint(reader, raw, 256);
  if (!w) return base::unexpected(CameraRawError::malformed("raw image has no width"));
  const auto h = tag_uint(reader, raw, 257);
  if (!h) return base::unexpected(CameraRawError::malformed("raw image has no height"));
  if (*w % 32 != 0)
    return base::unexpected(CameraRawError::unsupported(
        fmt::format("Sony compressed ARW {} pixels wide (not a multiple of 32)", *w)));
  const std::vector<uint32_t> curve = tag_uints(reader, raw, 0x7010);
  const auto table = sony_tone_table(curve);
  if (!table)
    return base::unexpected(
        CameraRawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)"));
  const uint64_t W = *w, H = *h;
  if (auto ok = check_raw_limits(limits, W, H, 2); !ok) return base::unexpected(ok.error());
  auto strips = plan_ifd_segments(reader, raw, W, H);
  if (!strips) return base::unexpected(strips.error());
  std::vector<uint64_t> rows;
  rows.reserve(H);
  const uint64_t n = reader.bytes().size();
  for (const RawSegment& st : *strips) {
    const uint64_t count = st.y < H ? std::min(H - st.y, st.height) : 0;
    for (uint64_t r = 0; r < count; ++r) {
      if (rows.size() > H) break;
      const auto rel = base::checked_mul(r, W);
      const auto at = rel ? base::checked_add(st.offset, *rel) : std::nullopt;
      if (!at) return base::unexpected(CameraRawError::malformed("raw strip offset overflows"));
      if (st.byte_count < W * (r + 1))
        return base::unexpected(CameraRawError::malformed("compressed ARW strip is shorter than its rows"));
      if (!base::range_within(*at, W, n))
        return base::unexpected(CameraRawError::malformed("compressed ARW data lies outside the file"));
      rows.push_back(*at);
    }
  }
  if (rows.size() != H)
    return base::unexpected(CameraRawError::malformed("compressed ARW strips do not cover the image"));
  IfdSamples out;
  out.width = W;
  out.height = H;
  out.samples_per_pixel = 1;
  out.bits_per_sample = 14;
  // Every row is written in full by its band below (the width is whole block pairs).
  out.samples.resize(W * H);
  const uint8_t* file = reader.bytes().data();
#if defined(__x86_64__)
  if (raw_rows_avx512()) {
    for_row_bands(H, W, [&](uint64_t y) {
      decode_sony_row_avx512(file + rows[y], W / 32, curve, out.samples.data() + y * W);
    });
    return out;
  }
#endif
  for_row_bands(H, W, [&](uint64_t y) {
    const uint8_t* row = file + rows[y];
    uint16_t* o = out.samples.data() + y * W;
    for (uint64_t k = 0; k < W / 32; ++k) {
      const auto a = decode_sony_block(row + 32 * k, *table),
                 b = decode_sony_block(row + 32 * k + 16, *table);
      for (size_t i = 0; i < 16; ++i) {
        o[32 * k + 2 * i] = a[i];
        o[32 * k + 2 * i + 1] = b[i];
      }
    }
  });
  return out;
}

}  // namespace qv::raw
