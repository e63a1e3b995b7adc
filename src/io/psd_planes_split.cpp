/*
 * Splits pixels with one task per channel, whatever the sample type. Each task steps through the
 * shared read-only input one pixel at a time and fills a plane allocated at full size beforehand,
 * so tasks never write to the same memory. Multi-byte samples are loaded as host values, inverted
 * if flagged, then written by shifts with the high byte first.
 */
#include "io/psd_planes_split.hpp"

#include <tbb/parallel_for.h>

#include <bit>
#include <cstring>

namespace qv::io {
namespace {

bool flag(const std::vector<bool>& invert, size_t c) { return c < invert.size() && invert[c]; }

}  // namespace

std::vector<std::vector<uint8_t>> split_planes(std::span<const uint8_t> interleaved, size_t channels,
                                               raster::SampleType sample, const std::vector<bool>& invert) {
  const size_t width = raster::bytes_per_sample(sample);
  // At least 1, so that zero channels do not divide by zero.
  const size_t stride = std::max<size_t>(channels * width, 1);
  const size_t pixels = interleaved.size() / stride;
  std::vector<std::vector<uint8_t>> planes(channels, std::vector<uint8_t>(pixels * width));
  tbb::parallel_for(size_t{0}, channels, [&](size_t c) {
    uint8_t* out = planes[c].data();
    const uint8_t* in = interleaved.data() + c * width;
    const bool inv = flag(invert, c);
    for (size_t p = 0; p < pixels; ++p, in += stride, out += width) {
      switch (sample) {
        case raster::SampleType::U8:
          out[0] = inv ? uint8_t(~in[0]) : in[0];
          break;
        case raster::SampleType::U16: {
          uint16_t v;
          // Copied rather than cast, because the byte span promises no alignment.
          std::memcpy(&v, in, 2);
          if (inv) v = uint16_t(~v);
          out[0] = uint8_t(v >> 8);
          out[1] = uint8_t(v);
          break;
        }
        case raster::SampleType::F32: {
          float f;
          std::memcpy(&f, in, 4);
          if (inv) f = 1.0f - f;
          const uint32_t bits = std::bit_cast<uint32_t>(f);
          // Shifts of 24, 16, 8 and 0 turn 1.0f, 0x3F800000, into 3F 80 00 00.
          for (size_t k = 0; k < 4; ++k) out[k] = uint8_t(bits >> (24 - 8 * k));
          break;
        }
      }
    }
  });
  return planes;
}

void push_full_sample(raster::SampleType sample, std::vector<uint8_t>& out) {
  switch (sample) {
    case raster::SampleType::U8:
      out.push_back(0xFF);
      break;
    case raster::SampleType::U16:
      out.insert(out.end(), {0xFF, 0xFF});
      break;
    case raster::SampleType::F32:
      out.insert(out.end(), {0x3F, 0x80, 0x00, 0x00});
      break;
  }
}

}  // namespace qv::io
