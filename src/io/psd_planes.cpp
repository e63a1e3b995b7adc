/*
 * Moves samples between interleaved little-endian pixels and big-endian channel planes, in both
 * directions, inverting flagged channels on the way. Integer samples are inverted by complementing
 * their bytes and floats as 1 - v, so a float has to be in little-endian order when it is
 * inverted. Splitting first cuts the input to whole pixels; joining fills what a plane lacks from
 * a default sample. The 16-bit Lab rescale is a separate step on interleaved little-endian
 * samples.
 */
#include "io/psd_planes.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qv::io {

namespace {

size_t width_of(raster::SampleType type) { return raster::bytes_per_sample(type); }

// Built up from the highest byte by shifts, so the result does not depend on the host's byte
// order.
float load_f32(const uint8_t* le) {
  uint32_t bits = 0;
  for (int k = 3; k >= 0; --k) bits = bits << 8 | le[k];
  return std::bit_cast<float>(bits);
}

void store_f32(uint8_t* le, float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) le[k] = uint8_t(bits >> (8 * k));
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
  // 1.0f is 0x3F800000, stored here as 00 00 80 3F.
  std::vector<uint8_t> out(4);
  store_f32(out.data(), 1.0f);
  return out;
}

std::vector<uint8_t> zero_sample(raster::SampleType type) { return std::vector<uint8_t>(width_of(type), 0); }

void push_opaque_sample_be(raster::SampleType type, std::vector<uint8_t>& plane) {
  const std::vector<uint8_t> le = opaque_sample(type);
  plane.insert(plane.end(), le.rbegin(), le.rend());
}

// Complementing every byte equals 255 - v or 65535 - v, so byte order is irrelevant for integers.
// Floats must come in little-endian.
void invert_sample(std::span<uint8_t> sample, size_t width, raster::SampleType type) {
  if (type == raster::SampleType::F32) {
    store_f32(sample.data(), 1.0f - load_f32(sample.data()));
    return;
  }
  for (size_t k = 0; k < width; ++k) sample[k] = uint8_t(~sample[k]);
}

// `invert` needs an entry for each plane, and `defaults` one of a full sample's width for each
// plane that is absent or short.
std::vector<uint8_t> interleave_planes(std::span<const std::optional<std::span<const uint8_t>>> planes,
                                       std::span<const std::vector<uint8_t>> defaults, uint64_t pixels,
                                       raster::SampleType type, std::span<const uint8_t> invert) {
  const size_t w = width_of(type);
  const size_t c = planes.size();
  const size_t stride = c * w;
  std::vector<uint8_t> out(size_t(pixels) * stride);
  for (size_t i = 0; i < c; ++i) {
    const bool flagged = invert[i] != 0;
    // Pixels whose sample the plane holds; the tail of a short plane takes the default.
    const uint64_t held = planes[i] ? std::min<uint64_t>(pixels, planes[i]->size() / w) : 0;
    // Stays null when nothing is held, so an absent plane is not dereferenced.
    const uint8_t* src = held ? planes[i]->data() : nullptr;
    uint8_t* dst = out.data() + i * w;
    if (w == 1) {
      const uint8_t mask = flagged ? 0xFF : 0x00;
      for (uint64_t j = 0; j < held; ++j) dst[j * stride] = src[j] ^ mask;
    } else if (w == 2) {
      const uint8_t mask = flagged ? 0xFF : 0x00;
      for (uint64_t j = 0; j < held; ++j) {
        dst[j * stride] = src[2 * j + 1] ^ mask;
        dst[j * stride + 1] = src[2 * j] ^ mask;
      }
    } else {
      for (uint64_t j = 0; j < held; ++j) {
        // Reversing comes first: `invert_sample` reads the float as little-endian.
        std::reverse_copy(src + j * w, src + (j + 1) * w, dst + j * stride);
        if (flagged) invert_sample({dst + j * stride, w}, w, type);
      }
    }
    // Defaults are copied as they are, neither reversed nor inverted, so they must already be
    // little-endian and have their final value.
    for (uint64_t j = held; j < pixels; ++j) std::memcpy(dst + j * stride, defaults[i].data(), w);
  }
  return out;
}

Plane extract_channel_plane(std::span<const uint8_t> samples, size_t step, size_t channel, uint64_t count,
                            std::span<const uint8_t> invert) {
  if (count == 0 || channel >= samples.size()) return {};
  // Rounds up, since the last step may be partial: 10 samples, step 4, channel 1 give (9 + 3) / 4
  // = 3, at indices 1, 5 and 9.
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
  if (invert.size() < channels) {
    padded.assign(invert.begin(), invert.end());
    padded.resize(channels, 0);
    invert = padded;
  }
  const size_t w = width_of(type);
  // The minimum of 1 keeps the division valid when there are no channels.
  const size_t pixel_bytes = std::max<size_t>(channels * w, 1);
  const uint64_t pixels = interleaved.size() / pixel_bytes;
  std::vector<Plane> planes(channels);
  if (type == raster::SampleType::U8) {
    const auto one = [&](size_t i) {
      // The span is trimmed to whole pixels, so a trailing partial pixel cannot add a sample to
      // the first channels.
      planes[i] = extract_channel_plane(interleaved.first(size_t(pixels) * channels), channels, i, pixels, invert);
    };
    if (channels < 2) {
      for (size_t i = 0; i < channels; ++i) one(i);
    } else {
      // Each task writes only its own entry of `planes`, so no locking is needed.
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
      // Inverted in the local copy while still little-endian; the reversal to file order follows.
      if (invert[i]) invert_sample({sample, w}, w, type);
      std::reverse_copy(sample, sample + w, plane.data() + j * w);
    }
  }
  return planes;
}

// Works in place on channels 1 and 2 and leaves the others alone. Towards the document 65280
// becomes 65280 * 257 / 256 = 65535, and the other direction takes 65535 back to 65280.
void rescale_lab_ab16(std::span<uint8_t> samples, size_t channels, LabDirection direction) {
  if (channels < 3) return;
  const double factor = direction == LabDirection::FileToDocument ? 257.0 / 256.0 : 256.0 / 257.0;
  const size_t pixel_bytes = channels * 2;
  for (size_t p = 0; p + pixel_bytes <= samples.size(); p += pixel_bytes)
    for (size_t k = 1; k <= 2; ++k) {
      uint8_t* s = samples.data() + p + 2 * k;
      const double v = double(uint16_t(s[0] | s[1] << 8)) * factor;
      // The clamp matters towards the document, where inputs above 65280 would pass 65535 and wrap
      // in the cast.
      const auto r = uint16_t(std::clamp(std::round(v), 0.0, 65535.0));
      s[0] = uint8_t(r);
      s[1] = uint8_t(r >> 8);
    }
}

}  // namespace qv::io
