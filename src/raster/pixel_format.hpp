// Pixel formats and sample encoding: how one pixel's samples are stored and how they cross the
// raster interfaces as normalised floats. Every path that stores a value goes through
// encode_samples, so two paths that store the same value store the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "raster/vector_level.hpp"

namespace qv::raster {

enum class ColorMode : uint8_t { Bitmap, Grayscale, Indexed, Rgb, Cmyk, Lab, Multichannel, Duotone };
enum class SampleType : uint8_t { U8, U16, F32 };

struct PixelFormat {
  ColorMode mode = ColorMode::Rgb;
  SampleType sample = SampleType::U8;
  bool alpha = true;
  friend constexpr bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// Names of modes and sample types as notes and messages write them ("Rgb", "U16").
std::string_view color_mode_name(ColorMode mode);
std::string_view sample_type_name(SampleType sample);
// The debug form messages show: "PixelFormat { mode: Rgb, sample: U8, alpha: true }"; the pretty form
// puts each field on a line of its own, indented by four spaces and followed by a comma.
std::string pixel_format_text(PixelFormat format, bool pretty = false);

inline constexpr uint8_t kChannelCount[8] = {1, 1, 3, 3, 4, 3, 3, 1};
inline constexpr uint8_t kBytesPerSample[3] = {1, 2, 4};

constexpr uint8_t channel_count(ColorMode m) { return kChannelCount[static_cast<uint8_t>(m) & 7]; }
constexpr uint8_t bytes_per_sample(SampleType s) { return kBytesPerSample[static_cast<uint8_t>(s) % 3]; }
constexpr size_t samples_per_pixel(PixelFormat f) { return channel_count(f.mode) + (f.alpha ? 1u : 0u); }
constexpr size_t bytes_per_pixel(PixelFormat f) { return samples_per_pixel(f) * bytes_per_sample(f.sample); }

// Quantisation of one normalised value: clamp to 0..1, scale, add 0.5 as two separate f32
// operations, clamp again, truncate; NaN stores 0.
inline uint8_t encode_u8(float v) {
  float c = v;
  if (c < 0.0f) c = 0.0f;
  if (c > 1.0f) c = 1.0f;
  c = c * 255.0f;
  c = c + 0.5f;
  if (c < 0.0f) c = 0.0f;
  if (c > 255.0f) c = 255.0f;
  return c == c ? static_cast<uint8_t>(c) : 0;
}

inline uint16_t encode_u16(float v) {
  float c = v;
  if (c < 0.0f) c = 0.0f;
  if (c > 1.0f) c = 1.0f;
  c = c * 65535.0f;
  c = c + 0.5f;
  if (c < 0.0f) c = 0.0f;
  if (c > 65535.0f) c = 65535.0f;
  return c == c ? static_cast<uint16_t>(c) : 0;
}

inline float decode_u8(uint8_t q) { return static_cast<float>(q) / 255.0f; }
inline float decode_u16(uint16_t q) { return static_cast<float>(q) / 65535.0f; }

// Writes min(values.size(), samples_per_pixel) samples of one pixel into `out`; bytes beyond them
// are left unchanged. An `out` too short for those samples is an internal fault.
void encode_samples(PixelFormat format, std::span<const float> values, std::span<uint8_t> out);

// Normalised value of sample `index` of interleaved stored samples. Out of range is an internal fault.
float decode_sample(std::span<const uint8_t> bytes, SampleType sample, size_t index);

// `count` consecutive stored samples to normalised values and back, each sample giving exactly what
// decode_sample and encode_samples give. The region operations convert whole row segments with them.
// `in` and `out` must hold `count` samples and must not overlap. Encoding runs on the widest vector
// unit the processor has, or at most `level`, with the same bytes at every level.
void decode_run(SampleType sample, const uint8_t* in, float* out, size_t count);
void encode_run(SampleType sample, const float* in, uint8_t* out, size_t count,
                VectorLevel level = VectorLevel::Avx512);
// decode_run's values on the widest vector unit the processor has: what the region reads decode with.
void decode_samples(SampleType sample, const uint8_t* in, float* out, size_t count);

// 8-bit samples as 16-bit ones, byte x 257: 0 stays 0, 255 becomes 65535.
std::vector<uint16_t> widen_8_to_16(std::span<const uint8_t> bytes);

}  // namespace qv::raster
