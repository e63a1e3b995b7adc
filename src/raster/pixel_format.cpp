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
