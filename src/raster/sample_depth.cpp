// Sample type conversion of runs and whole surfaces.
#include "raster/sample_depth.hpp"

#include <tbb/parallel_for.h>

#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::raster {

namespace {

// 16-bit to 8-bit by table: built from the scalar encode of the decoded value, so it is that path.
const std::array<uint8_t, 65536>& narrow_16_to_8() {
  // A function-local static is initialised once, on first use, and threads arriving meanwhile
  // wait, so the parallel tile loop can call this without a lock.
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (uint32_t q = 0; q < 65536; ++q) t[q] = encode_u8(decode_u16(static_cast<uint16_t>(q)));
    return t;
  }();
  return table;
}

void widen_run(const uint8_t* in, uint8_t* out, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // q | q << 8 is q x 257 stored little-endian: a byte interleaved with itself.
  for (; i + 16 <= count; i += 16) {
    // Unaligned load and stores, as neither pointer has to be 16-byte aligned. The low half widens
    // input bytes 0 to 7, the high half 8 to 15, so 16 bytes in become 32 out.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(v, v));
  }
#endif
  // Takes the last samples, fewer than 16, or the whole run without SSE2. For example 0x80 becomes
  // 0x8080, which is 128 x 257 = 32896.
  for (; i < count; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}

void narrow_run(const uint8_t* in, uint8_t* out, size_t count) {
  const std::array<uint8_t, 65536>& t = narrow_16_to_8();
  // The sample is assembled low byte first, so `in` needs no 16-bit alignment: bytes 0x34, 0x12
  // look up entry 0x1234.
  for (size_t i = 0; i < count; ++i) out[i] = t[static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8))];
}

}  // namespace

void convert_sample_run(SampleType from, SampleType to, const uint8_t* in, uint8_t* out, size_t count) {
  if (from == to) {
    if (count) std::memcpy(out, in, count * bytes_per_sample(from));
    return;
  }
  if (from == SampleType::U8 && to == SampleType::U16) return widen_run(in, out, count);
  if (from == SampleType::U16 && to == SampleType::U8) return narrow_run(in, out, count);
  constexpr size_t kChunk = 1024;
  // Other pairs go through floats in a fixed stack buffer, with no allocation however long the
  // run: 2500 samples pass as 1024, 1024 and 452.
  float values[kChunk];
  const size_t in_size = bytes_per_sample(from), out_size = bytes_per_sample(to);
  for (size_t i = 0; i < count; i += kChunk) {
    const size_t n = std::min(kChunk, count - i);
    decode_run(from, in + i * in_size, values, n);
    encode_run(to, values, out + i * out_size, n);
  }
}

uint64_t convert_sample_type_bytes(const Surface& surface, SampleType to) {
  if (surface.format.sample == to) return 0;
  const size_t n = distinct_surface_tiles(surface).size();
  return static_cast<uint64_t>(n) * tile_byte_size({surface.format.mode, to, surface.format.alpha});
}

Surface convert_sample_type(const Surface& surface, SampleType to) {
  const PixelFormat from = surface.format;
  if (from.sample == to) return surface;
  const PixelFormat target{from.mode, to, from.alpha};
  Surface out;
  out.format = target;
  out.default_pixel.resize(bytes_per_pixel(target));
  convert_sample_run(from.sample, to, surface.default_pixel.data(), out.default_pixel.data(),
                     samples_per_pixel(from));

  std::vector<size_t> of_key;
  const std::vector<const SharedTile*> sources = distinct_surface_tiles(surface, &of_key);
  std::vector<SharedTile> made = SharedTile::uninitialised_batch(tile_byte_size(target), sources.size());
  const size_t samples = kTilePixels * samples_per_pixel(from);
  // Each index writes only its own new tile, so the tasks need no lock. The tiles start
  // uninitialised, and every sample is written here.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, sources.size(), 1), [&](const auto& range) {
    for (size_t i = range.begin(); i != range.end(); ++i)
      convert_sample_run(from.sample, to, (*sources[i])->data(), unshare_tile(made[i]).data(), samples);
  });
  // `of_key` was filled in map order, so `k` must advance once per entry of the same walk. Tiles
  // A, B, A give sources A, B and indices 0, 1, 0: the first and third keys share made[0].
  size_t k = 0;
  for (const auto& entry : surface.tiles)
    out.tiles.emplace_hint(out.tiles.end(), entry.first, made[of_key[k++]]);
  return out;
}

}  // namespace qv::raster
