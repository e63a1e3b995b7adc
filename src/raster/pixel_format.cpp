#include "raster/pixel_format.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/fault.hpp"

namespace qv::raster {

void encode_samples(PixelFormat format, std::span<const float> values, std::span<uint8_t> out) {
  const size_t n = std::min(values.size(), samples_per_pixel(format));
  const size_t b = bytes_per_sample(format.sample);
  QV_ASSERT(n * b <= out.size(), "index out of range");
  uint8_t* p = out.data();
  switch (format.sample) {
    case SampleType::U8:
      for (size_t i = 0; i < n; ++i) p[i] = encode_u8(values[i]);
      break;
    case SampleType::U16:
      for (size_t i = 0; i < n; ++i) {
        uint16_t q = encode_u16(values[i]);
        p[2 * i] = static_cast<uint8_t>(q);
        p[2 * i + 1] = static_cast<uint8_t>(q >> 8);
      }
      break;
    case SampleType::F32:
      for (size_t i = 0; i < n; ++i) {
        uint32_t bits = std::bit_cast<uint32_t>(values[i]);
        for (int k = 0; k < 4; ++k) p[4 * i + k] = static_cast<uint8_t>(bits >> (8 * k));
      }
      break;
  }
}

float decode_sample(std::span<const uint8_t> bytes, SampleType sample, size_t index) {
  const size_t b = bytes_per_sample(sample);
  QV_ASSERT(index < bytes.size() / b, "index out of range");
  const uint8_t* p = bytes.data() + index * b;
  switch (sample) {
    case SampleType::U8:
      return decode_u8(p[0]);
    case SampleType::U16:
      return decode_u16(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case SampleType::F32:
      return std::bit_cast<float>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                  uint32_t{p[3]} << 24);
  }
  return 0.0f;
}

}  // namespace qv::raster

// The run converters below are written as fixed-width blocks plus a scalar tail so that the compiler
// vectorises the blocks at -O2. They must agree with the scalar rules bit for bit:
// - decode is the same single-precision division, which is exact in vector form too;
// - encode maps NaN and values <= 0 to 0 with `c > 0 ? c : 0` (NaN fails the test), clamps to 1, then
//   does the same two f32 operations; the sum then lies in [0.5, max + 0.5], so truncating through
//   int32 is always in range, and the final min() gives the clamp to the maximum level.
namespace qv::raster {

namespace {

constexpr size_t kBlock = 16;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline uint8_t encode_u8_fast(float v) {
  float c = v > 0.0f ? v : 0.0f;
  c = c < 1.0f ? c : 1.0f;
  c = c * 255.0f;
  c = c + 0.5f;
  const int32_t q = static_cast<int32_t>(c);
  return static_cast<uint8_t>(q < 255 ? q : 255);
}

inline uint16_t encode_u16_fast(float v) {
  float c = v > 0.0f ? v : 0.0f;
  c = c < 1.0f ? c : 1.0f;
  c = c * 65535.0f;
  c = c + 0.5f;
  const int32_t q = static_cast<int32_t>(c);
  return static_cast<uint16_t>(q < 65535 ? q : 65535);
}

}  // namespace

void decode_run(SampleType sample, const uint8_t* in, float* out, size_t count) {
  size_t i = 0;
  switch (sample) {
    case SampleType::U8:
      for (; i + kBlock <= count; i += kBlock)
        for (size_t j = 0; j < kBlock; ++j) out[i + j] = static_cast<float>(in[i + j]) / 255.0f;
      for (; i < count; ++i) out[i] = static_cast<float>(in[i]) / 255.0f;
      return;
    case SampleType::U16:
      if constexpr (kLittleEndian) {
        for (; i + kBlock <= count; i += kBlock) {
          uint16_t q[kBlock];
          std::memcpy(q, in + 2 * i, sizeof q);
          for (size_t j = 0; j < kBlock; ++j) out[i + j] = static_cast<float>(q[j]) / 65535.0f;
        }
      }
      for (; i < count; ++i) out[i] = decode_u16(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
      return;
    case SampleType::F32:
      if constexpr (kLittleEndian) {
        if (count) std::memcpy(out, in, count * 4);
      } else {
        for (; i < count; ++i) out[i] = decode_sample({in, count * 4}, sample, i);
      }
      return;
  }
}

void encode_run(SampleType sample, const float* in, uint8_t* out, size_t count) {
  size_t i = 0;
  switch (sample) {
    case SampleType::U8:
      for (; i + kBlock <= count; i += kBlock)
        for (size_t j = 0; j < kBlock; ++j) out[i + j] = encode_u8_fast(in[i + j]);
      for (; i < count; ++i) out[i] = encode_u8_fast(in[i]);
      return;
    case SampleType::U16:
      if constexpr (kLittleEndian) {
        for (; i + kBlock <= count; i += kBlock) {
          uint16_t q[kBlock];
          for (size_t j = 0; j < kBlock; ++j) q[j] = encode_u16_fast(in[i + j]);
          std::memcpy(out + 2 * i, q, sizeof q);
        }
      }
      for (; i < count; ++i) {
        const uint16_t q = encode_u16_fast(in[i]);
        out[2 * i] = static_cast<uint8_t>(q);
        out[2 * i + 1] = static_cast<uint8_t>(q >> 8);
      }
      return;
    case SampleType::F32:
      if constexpr (kLittleEndian) {
        if (count) std::memcpy(out, in, count * 4);
      } else {
        for (; i < count; ++i) encode_samples({ColorMode::Grayscale, SampleType::F32, false}, {in + i, 1}, {out + 4 * i, 4});
      }
      return;
  }
}

}  // namespace qv::raster
