/*
 * Moves samples between interleaved little-endian pixels and separate big-endian planes, reversing
 * bytes and inverting flagged channels on the way. Both directions have a fast path for four 8-bit
 * channels, using SSE2 where available and a scalar loop for the rest, and general loops for other
 * layouts. Splitting 8-bit data may spread over a thread pool; tasks write to separate ranges or
 * planes, so they need no locking. The 16-bit Lab rescaling is a separate step on interleaved
 * samples, which callers place before a split or after an interleave.
 */
#include "io/psd/planes.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::io {

namespace {

size_t width_of(raster::SampleType type) { return raster::bytes_per_sample(type); }

// Builds the value with shifts, so the result does not depend on the host's byte order: 00 00 80
// 3F gives 0x3F800000, which is 1.0.
float load_f32(const uint8_t* le) {
  uint32_t bits = 0;
  for (int k = 3; k >= 0; --k) bits = bits << 8 | le[k];
  return std::bit_cast<float>(bits);
}

void store_f32(uint8_t* le, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) le[k] = uint8_t(bits >> (8 * k));
}

// Four 8-bit planes out of interleaved 4-sample pixels, 16 pixels per step: three rounds of byte
// unpacking sort each group by sample, then 64-bit halves are gathered per plane.
// Pixels [from, from + pixels) of `src` into the same places of the planes.
void split_four_u8(const uint8_t* src, uint64_t from, uint64_t pixels, std::span<Plane> planes,
                   std::span<const uint8_t> invert) {
  // Source and outputs are moved to `from` here, so j counts from 0 within the piece.
  src += 4 * from;
  uint8_t* out[4] = {planes[0].data() + from, planes[1].data() + from, planes[2].data() + from,
                     planes[3].data() + from};
  uint8_t flip[4];
  for (size_t c = 0; c < 4; ++c) flip[c] = invert[c] ? 0xFF : 0x00;
  uint64_t j = 0;
#if defined(__SSE2__)
  __m128i masks[4];
  for (size_t c = 0; c < 4; ++c) masks[c] = _mm_set1_epi8(char(flip[c]));
  for (; j + 16 <= pixels; j += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(src + 4 * j);
    __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2),
            d = _mm_loadu_si128(in + 3);
    // Call the samples of pixel n Rn, Gn, Bn, An. Round one gives a = R0 R4 G0 G4 and so on, round
    // two a = R0 R2 R4 R6 G0 and so on, and round three a = R0..R7 G0..G7, b = B0..B7 A0..A7, with
    // c and d the same for pixels 8 to 15. The low halves of a and c then join into R0..R15.
    for (int round = 0; round < 3; ++round) {
      const __m128i e0 = _mm_unpacklo_epi8(a, b), e1 = _mm_unpackhi_epi8(a, b);
      const __m128i e2 = _mm_unpacklo_epi8(c, d), e3 = _mm_unpackhi_epi8(c, d);
      a = e0, b = e1, c = e2, d = e3;
    }
    const __m128i sorted[4] = {_mm_unpacklo_epi64(a, c), _mm_unpackhi_epi64(a, c), _mm_unpacklo_epi64(b, d),
                               _mm_unpackhi_epi64(b, d)};
    for (size_t k = 0; k < 4; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + j), _mm_xor_si128(sorted[k], masks[k]));
  }
#endif
  // Takes the up to 15 pixels left by the vector loop, or the whole piece without SSE2.
  for (; j < pixels; ++j)
    for (size_t k = 0; k < 4; ++k) out[k][j] = src[4 * j + k] ^ flip[k];
}

// Four 8-bit planes into interleaved 4-sample pixels, 16 pixels per step: byte then 16-bit unpacking
// sets each pixel's four samples side by side. Pixels [0, pixels) of every plane, each sample XORed
// with its plane's `flip`.
void interleave_four_u8(const uint8_t* const src[4], const uint8_t flip[4], uint64_t pixels, uint8_t* out) {
  uint64_t j = 0;
#if defined(__SSE2__)
  __m128i masks[4];
  for (size_t c = 0; c < 4; ++c) masks[c] = _mm_set1_epi8(char(flip[c]));
  auto load = [&](size_t c) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src[c] + j)), masks[c]);
  };
  for (; j + 16 <= pixels; j += 16) {
    const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
    // ab_lo is a0 b0 a1 b1 and so on, cd_lo is c0 d0 c1 d1 and so on. Unpacking these as 16-bit
    // pairs gives a0 b0 c0 d0 a1 b1 c1 d1, so the four stores hold pixels 0-3, 4-7, 8-11 and
    // 12-15.
    const __m128i ab_lo = _mm_unpacklo_epi8(a, b), ab_hi = _mm_unpackhi_epi8(a, b);
    const __m128i cd_lo = _mm_unpacklo_epi8(c, d), cd_hi = _mm_unpackhi_epi8(c, d);
    auto* o = reinterpret_cast<__m128i*>(out + 4 * j);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(ab_lo, cd_lo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(ab_lo, cd_lo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(ab_hi, cd_hi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(ab_hi, cd_hi));
  }
#endif
  for (; j < pixels; ++j)
    for (size_t k = 0; k < 4; ++k) out[4 * j + k] = src[k][j] ^ flip[k];
}

}  // namespace

std::vector<uint8_t> opaque_sample(raster::SampleType type) {
  switch (type) {
    case raster::SampleType::U8:
      return {0xFF};
    case raster::SampleType::U16:
      return {0xFF, 0xFF};
    case raster::SampleType::F32:
      break;
  }
  std::vector<uint8_t> out(4);
  store_f32(out.data(), 1.0f);
  return out;
}

std::vector<uint8_t> zero_sample(raster::SampleType type) { return std::vector<uint8_t>(width_of(type), 0); }

void push_opaque_sample_be(raster::SampleType type, std::vector<uint8_t>& plane) {
  const std::vector<uint8_t> le = opaque_sample(type);
  // Reverse iterators turn the little-endian sample into file order.
  plane.insert(plane.end(), le.rbegin(), le.rend());
}

void invert_sample(std::span<uint8_t> sample, size_t width, raster::SampleType type) {
  if (type == raster::SampleType::F32) {
    // A float has to be decoded first, as complementing its bits would not give 1 - v. This branch
    // handles four bytes whatever `width` says.
    store_f32(sample.data(), 1.0f - load_f32(sample.data()));
    return;
  }
  // Complementing byte by byte equals 65535 - v for a 16-bit sample in either byte order: 0x1234
  // becomes 0xEDCB.
  for (size_t k = 0; k < width; ++k) sample[k] = uint8_t(~sample[k]);
}

std::vector<uint8_t> interleave_planes(std::span<const std::optional<std::span<const uint8_t>>> planes,
                                       std::span<const std::vector<uint8_t>> defaults, uint64_t pixels,
                                       raster::SampleType type, std::span<const uint8_t> invert) {
  const size_t w = width_of(type);
  const size_t c = planes.size();
  const size_t stride = c * w;
  std::vector<uint8_t> out(size_t(pixels) * stride);
  if (out.empty()) return out;  // no pixels: no buffer to offset into
  // Pixels whose sample each plane holds; the tail of a short plane takes the default.
  std::vector<uint64_t> held(c);
  // Only whole samples count: a 7-byte plane of 16-bit samples holds 3. An absent plane holds 0
  // and so is filled with its default throughout.
  for (size_t i = 0; i < c; ++i) held[i] = planes[i] ? std::min<uint64_t>(pixels, planes[i]->size() / w) : 0;
  // 8-bit RGBA, what most layers are: the pixels all four planes hold go four planes at a time.
  uint64_t done = 0;
  if (w == 1 && c == 4) {
    // The fast path covers only what the shortest plane holds. With 100, 100, 100 and 60 samples
    // it writes 60 pixels; the loops below then add samples 60 to 99 of the first three planes and
    // defaults for the fourth.
    done = *std::min_element(held.begin(), held.end());
    const uint8_t* src[4];
    uint8_t flip[4];
    for (size_t i = 0; i < 4; ++i) {
      // A non-zero `done` means that no plane is absent, so the optionals can be dereferenced.
      src[i] = done ? planes[i]->data() : nullptr;
      flip[i] = invert[i] ? 0xFF : 0x00;
    }
    if (done) interleave_four_u8(src, flip, done, out.data());
  }
  for (size_t i = 0; i < c; ++i) {
    const bool flagged = invert[i] != 0;
    const uint8_t* src = held[i] ? planes[i]->data() : nullptr;
    uint8_t* dst = out.data() + i * w;
    if (w == 1) {
      const uint8_t mask = flagged ? 0xFF : 0x00;
      for (uint64_t j = done; j < held[i]; ++j) dst[j * stride] = src[j] ^ mask;
    } else if (w == 2) {
      const uint8_t mask = flagged ? 0xFF : 0x00;
      // Starts at 0, since `done` moves only for 8-bit samples.
      for (uint64_t j = 0; j < held[i]; ++j) {
        dst[j * stride] = src[2 * j + 1] ^ mask;
        dst[j * stride + 1] = src[2 * j] ^ mask;
      }
    } else {
      for (uint64_t j = 0; j < held[i]; ++j) {
        // The bytes are reversed before inverting because invert_sample reads little-endian
        // floats.
        std::reverse_copy(src + j * w, src + (j + 1) * w, dst + j * stride);
        if (flagged) invert_sample({dst + j * stride, w}, w, type);
      }
    }
    for (uint64_t j = held[i]; j < pixels; ++j) std::memcpy(dst + j * stride, defaults[i].data(), w);
  }
  return out;
}

Plane extract_channel_plane(std::span<const uint8_t> samples, size_t step, size_t channel, uint64_t count,
                            std::span<const uint8_t> invert) {
  if (count == 0 || channel >= samples.size()) return {};
  // Rounds up, so a last sample without a full step after it still counts: 10 bytes, step 4 and
  // channel 1 give (9 + 3) / 4 = 3, at offsets 1, 5 and 9. The early return keeps the unsigned
  // subtraction from wrapping.
  const uint64_t available = (samples.size() - channel + step - 1) / step;
  Plane out(size_t(std::min(count, available)));
  const uint8_t mask = invert[channel] ? 0xFF : 0x00;
  const uint8_t* src = samples.data() + channel;
  for (size_t k = 0; k < out.size(); ++k, src += step) out[k] = *src ^ mask;
  return out;
}

std::vector<Plane> split_planes(std::span<const uint8_t> interleaved, size_t channels, raster::SampleType type,
                                std::span<const uint8_t> invert_flags) {
  // A channel without a flag is stored as it is.
  std::vector<uint8_t> padded;
  std::span<const uint8_t> invert = invert_flags;
  // `invert` may become a view of `padded`, which is why that vector is declared outside this
  // block.
  if (invert.size() < channels) {
    padded.assign(invert.begin(), invert.end());
    padded.resize(channels, 0);
    invert = padded;
  }
  const size_t w = width_of(type);
  // At least 1, so that zero channels do not divide by zero; the result is then an empty list of
  // planes.
  const size_t pixel_bytes = std::max<size_t>(channels * w, 1);
  const uint64_t pixels = interleaved.size() / pixel_bytes;
  std::vector<Plane> planes(channels);
  if (type == raster::SampleType::U8 && channels == 4) {
    // The planes get their full size before the tasks start, because resizing during the split
    // would move memory that other tasks write to.
    for (auto& p : planes) p.resize(size_t(pixels));
    // Pieces of 64 Ki pixels on the pool: one pass over the pixels writes all four planes.
    constexpr uint64_t kPiece = uint64_t(1) << 16;
    // The piece count rounds up: 150000 pixels make 3 pieces, the last holding 150000 - 131072 =
    // 18928. No pixels make no pieces.
    tbb::parallel_for(uint64_t{0}, (pixels + kPiece - 1) / kPiece, [&](uint64_t piece) {
      const uint64_t from = piece * kPiece;
      split_four_u8(interleaved.data(), from, std::min(kPiece, pixels - from), planes, invert);
    });
    return planes;
  }
  if (type == raster::SampleType::U8) {
    const auto one = [&](size_t i) {
      // Cutting the input to whole pixels matters: extract_channel_plane rounds up and would
      // otherwise take extra samples for the first channels from an incomplete last pixel.
      planes[i] = extract_channel_plane(interleaved.first(size_t(pixels) * channels), channels, i, pixels, invert);
    };
    if (channels < 2) {
      for (size_t i = 0; i < channels; ++i) one(i);
    } else {
      tbb::parallel_for(size_t{0}, channels, one);
    }
    return planes;
  }
  const size_t stride = channels * w;
  for (size_t i = 0; i < channels; ++i) {
    Plane& plane = planes[i];
    plane.resize(size_t(pixels) * w);
    const uint8_t* src = interleaved.data() + i * w;
    if (w == 2) {
      const uint8_t mask = invert[i] ? 0xFF : 0x00;
      for (uint64_t j = 0; j < pixels; ++j) {
        plane[2 * j] = src[j * stride + 1] ^ mask;
        plane[2 * j + 1] = src[j * stride] ^ mask;
      }
      continue;
    }
    uint8_t sample[4];
    for (uint64_t j = 0; j < pixels; ++j) {
      std::memcpy(sample, src + j * stride, w);
      // Inverted while still little-endian, as invert_sample requires, and only then reversed into
      // the plane.
      if (invert[i]) invert_sample({sample, w}, w, type);
      std::reverse_copy(sample, sample + w, plane.data() + j * w);
    }
  }
  return planes;
}

void rescale_lab_ab16(std::span<uint8_t> samples, size_t channels, LabDirection direction) {
  if (channels < 3) return;
  // 32768 x 257 / 256 is exactly 32896, and the other factor leads back. Values near the top do
  // not survive a round trip: 65535 scales to about 65791 and is clamped to 65535.
  const double factor = direction == LabDirection::FileToDocument ? 257.0 / 256.0 : 256.0 / 257.0;
  const size_t pixel_bytes = channels * 2;
  for (size_t p = 0; p + pixel_bytes <= samples.size(); p += pixel_bytes)
    for (size_t k = 1; k <= 2; ++k) {
      // Sample k starts 2k bytes into the pixel, so a is at bytes 2 and 3 and b at bytes 4 and 5;
      // lightness and any alpha are left alone.
      uint8_t* s = samples.data() + p + 2 * k;
      const double v = double(uint16_t(s[0] | s[1] << 8)) * factor;
      const auto r = uint16_t(std::clamp(std::round(v), 0.0, 65535.0));
      s[0] = uint8_t(r);
      s[1] = uint8_t(r >> 8);
    }
}

}  // namespace qv::io
