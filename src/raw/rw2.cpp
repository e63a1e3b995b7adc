#include "raw/rw2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "raw/bands.hpp"

namespace qv::raw {
namespace {

inline uint64_t le64_or_zero(std::span<const uint8_t> d, uint64_t pos) {
  if (!base::range_within(pos, 8, d.size())) return 0;
  uint64_t v;
  std::memcpy(&v, d.data() + pos, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The samples of the block at stream position `s`: the stream runs in 16 KiB sections whose halves are
// stored swapped, so a block's low and high words come from the two halves; past the file they read
// as zeros.
inline void rw2_block(std::span<const uint8_t> d, uint64_t s, uint64_t p, uint32_t bits, uint64_t mask,
                      uint16_t* out) {
  const uint64_t base = s - s % 16384, i = s % 16384;
  const unsigned __int128 block = static_cast<unsigned __int128>(le64_or_zero(d, base + (i ^ 8192))) << 64 |
                                  le64_or_zero(d, base + (i + 8184) % 16384);
  for (uint64_t j = 0; j < p; ++j) out[j] = static_cast<uint16_t>((block >> (j * bits)) & mask);
}

#if defined(__x86_64__)
QV_RAW_AVX512_BEGIN
// A row of blocks of `bits`-bit samples from stream position `s`, one block a step. Every block but a
// section's middle one has its low and high words side by side (the low word ends its half where the
// high word starts the other), so a step hands the block's 16 bytes to `unpack`, which writes its
// samples; the middle block and blocks reaching past the file take the scalar path.
template <uint32_t Bits, class Unpack>
[[gnu::target("avx512f,avx512bw,avx512vl")]] inline void rw2_vector_row(std::span<const uint8_t> d,
                                                                        uint64_t s, uint64_t blocks,
                                                                        uint16_t* out, const Unpack& unpack) {
  constexpr uint64_t per = Bits == 12 ? 10 : 9;
  for (uint64_t k = 0; k < blocks; ++k, s += 16, out += per) {
    const uint64_t i = s % 16384, at = s - i + (i + 8184) % 16384;
    if (i == 8192 || !base::range_within(at, 16, d.size()))
      rw2_block(d, s, per, Bits, (uint64_t{1} << Bits) - 1, out);
    else
      unpack(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d.data() + at)), out);
  }
}

// 12-bit samples: the two bytes that hold each sample put in a 16-bit lane and the odd samples shifted
// down by 4. The pick's second half indexes the high lane from its own start: samples 8 and 9 from
// bytes 12..14.
struct Rw2Unpack12 {
  __m256i pick, shifts, mask;
  [[gnu::target("avx512f,avx512bw,avx512vl")]] void operator()(__m128i block, uint16_t* o) const {
    const __m256i bytes = _mm256_broadcastsi128_si256(block);
    _mm256_mask_storeu_epi16(
        o, 0x3FF, _mm256_and_si256(_mm256_srlv_epi16(_mm256_shuffle_epi8(bytes, pick), shifts), mask));
  }
};

[[gnu::target("avx512f,avx512bw,avx512vl")]] void rw2_row12_avx512(std::span<const uint8_t> d, uint64_t s,
                                                                   uint64_t blocks, uint16_t* out) {
  const Rw2Unpack12 unpack{
      _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 13, 13, 14, -128, -128, -128,
                       -128, -128, -128, -128, -128, -128, -128, -128, -128),
      _mm256_setr_epi16(0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 0, 0, 0, 0, 0), _mm256_set1_epi16(0xFFF)};
  rw2_vector_row<12>(d, s, blocks, out, unpack);
}

// 14-bit samples, nine a block: sample j starts at bit 14 j, so the three bytes from bit 14 j / 8 hold
// it, put in a 32-bit lane and shifted down by 14 j % 8 (each 128-bit lane of the vector holds the
// block's bytes: samples 0..3, 4..7 and 8 one lane each).
struct Rw2Unpack14 {
  __m512i pick, shifts, mask;
  [[gnu::target("avx512f,avx512bw,avx512vl")]] void operator()(__m128i block, uint16_t* o) const {
    const __m512i bytes = _mm512_broadcast_i32x4(block);
    const __m512i v = _mm512_and_si512(_mm512_srlv_epi32(_mm512_shuffle_epi8(bytes, pick), shifts), mask);
    _mm256_mask_storeu_epi16(o, 0x1FF, _mm512_cvtepi32_epi16(v));
  }
};

[[gnu::target("avx512f,avx512bw,avx512vl")]] void rw2_row14_avx512(std::span<const uint8_t> d, uint64_t s,
                                                                   uint64_t blocks, uint16_t* out) {
  constexpr int8_t Z = -128;
  const Rw2Unpack14 unpack{_mm512_set_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,         //
                                           Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 15, 14,       //
                                           Z, 14, 13, 12, Z, 12, 11, 10, Z, 10, 9, 8, Z, 9, 8, 7,  //
                                           Z, 7, 6, 5, Z, 5, 4, 3, Z, 3, 2, 1, Z, 2, 1, 0),
                           _mm512_setr_epi32(0, 6, 4, 2, 0, 6, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0),
                           _mm512_set1_epi32(0x3FFF)};
  rw2_vector_row<14>(d, s, blocks, out, unpack);
}
QV_RAW_AVX512_END
#endif

}  // namespace

base::expected<RawSensorImage, CameraRawError> decode_rw2(const TiffReader& reader, const RawLimits& limits) {
  const auto ifd0 = read_ifd(reader, reader.first_ifd_offset);
  if (!ifd0) return base::unexpected(CameraRawError::malformed("RW2 has no IFD0"));
  const auto format = tag_uint(reader, *ifd0, 45);
  if (!format || ifd0->entries.empty() || *format != 5)
    return base::unexpected(CameraRawError::unsupported(
        fmt::format("Panasonic RW2 raw format {} (vendor-compressed) is not decoded yet",
                    format ? std::to_string(*format) : "unknown")));
  const auto w = tag_uint(reader, *ifd0, 2);
  if (!w) return base::unexpected(CameraRawError::malformed("RW2 has no sensor width"));
  const auto h = tag_uint(reader, *ifd0, 3);
  if (!h) return base::unexpected(CameraRawError::malformed("RW2 has no sensor height"));
  const uint32_t bits = tag_uint(reader, *ifd0, 10).value_or(12);
  if (bits != 12 && bits != 14)
    return base::unexpected(
        CameraRawError::unsupported(fmt::format("Panasonic RW2 with {}-bit samples", bits)));
  const uint64_t p = bits == 12 ? 10 : 9;
  const uint64_t W = *w, H = *h;
  if (W % p != 0)
    return base::unexpected(CameraRawError::unsupported(
        fmt::format("Panasonic RW2 {} pixels wide (not whole {}-pixel blocks)", W, p)));
  if (auto ok = check_raw_limits(limits, W, H, 2); !ok) return base::unexpected(ok.error());
  const auto layout = tag_uint(reader, *ifd0, 9);
  if (!layout || *layout < 1 || *layout > 4)
    return base::unexpected(CameraRawError::unsupported("Panasonic RW2 without a CFA pattern"));
  static constexpr std::string_view kLayouts[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
  CfaPattern cfa;
  cfa.colours.clear();
  for (const char c : kLayouts[*layout - 1]) cfa.colours.push_back(c == 'R' ? 0 : c == 'G' ? 1 : 2);
  auto offset = tag_uint(reader, *ifd0, 280);
  if (!offset) offset = tag_uint(reader, *ifd0, 273);
  if (!offset) return base::unexpected(CameraRawError::malformed("RW2 has no raw data offset"));
  const uint64_t n = reader.bytes().size();
  if (*offset > n) return base::unexpected(CameraRawError::malformed("RW2 raw data lies outside the file"));
  const uint64_t R = W / p * 16;
  const uint64_t need = R * H;  // fits: W and H passed the limits
  if (n - *offset + 16384 < need)
    return base::unexpected(CameraRawError::malformed("RW2 raw data is truncated"));
  const std::span<const uint8_t> data = reader.bytes().subspan(*offset);

  RawSensorImage img;
  img.kind = CameraRawKind::Rw2;
  img.width = W;
  img.height = H;
  // Every row is written in full by its band below (the width is whole blocks).
  img.samples.resize(W * H);
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  for_row_bands(H, W, [&](uint64_t y) {
    uint16_t* out = img.samples.data() + y * W;
#if defined(__x86_64__)
    if (bits == 12 && raw_rows_avx512()) return rw2_row12_avx512(data, y * R, W / p, out);
    if (bits == 14 && raw_rows_avx512()) return rw2_row14_avx512(data, y * R, W / p, out);
#endif
    for (uint64_t k = 0; k < W / p; ++k) rw2_block(data, y * R + 16 * k, p, bits, mask, out + k * p);
  });
  const auto br = tag_uint(reader, *ifd0, 28), bg = tag_uint(reader, *ifd0, 29),
             bb = tag_uint(reader, *ifd0, 30);
  if (br && bg && bb) {
    const float level[3] = {static_cast<float>(*br), static_cast<float>(*bg), static_cast<float>(*bb)};
    img.black.levels = {level[cfa.colours[0]], level[cfa.colours[1]], level[cfa.colours[2]],
                        level[cfa.colours[3]]};
    img.black.repeat_rows = img.black.repeat_cols = 2;
  } else {
    img.notes.push_back("RW2: black level not recorded; assumed 0");
    img.black.levels = {0.0f};
  }
  const uint32_t M = static_cast<uint32_t>(mask);
  for (size_t c = 0; c < 3; ++c) {
    const auto v = tag_uint(reader, *ifd0, static_cast<uint16_t>(14 + c));
    img.white[c] = static_cast<float>(v && *v > 0 && *v <= M ? *v : M);
  }
  const auto wr = tag_uint(reader, *ifd0, 36), wg = tag_uint(reader, *ifd0, 37),
             wb = tag_uint(reader, *ifd0, 38);
  if (wr && wg && wb && *wg > 0) {
    const double r = double(*wr) / *wg, b = double(*wb) / *wg;
    if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) img.camera_multipliers = std::array<double, 3>{r, 1, b};
  }
  fill_common_non_dng(img, reader, &*ifd0);
  img.active_area = img.crop = {0, 0, W, H};
  const auto top = tag_uint(reader, *ifd0, 4), left = tag_uint(reader, *ifd0, 5),
             bottom = tag_uint(reader, *ifd0, 6), right = tag_uint(reader, *ifd0, 7);
  if (top && left && bottom && right && *left < *right && *top < *bottom) {
    const uint64_t cw = std::min<uint64_t>(W, *right) > *left ? std::min<uint64_t>(W, *right) - *left : 0;
    const uint64_t ch = std::min<uint64_t>(H, *bottom) > *top ? std::min<uint64_t>(H, *bottom) - *top : 0;
    if (cw && ch) img.crop = {*left, *top, cw, ch};
  }
  img.cfa = std::move(cfa);
  img.make = tag_string(reader, *ifd0, 271);
  img.model = tag_string(reader, *ifd0, 272);
  return img;
}

}  // namespace qv::raw
