// PSD files keep every channel as a plane of big-endian samples; surfaces take and give interleaved
// little-endian samples. These are the conversions between the two, with the inversions of channels
// stored inverted (CMYK inks), the "full" and "empty" samples importers fill missing channels with,
// and the 16-bit Lab a/b rescaling between the file's neutral 32768 and the document's 32896.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/pixel_format.hpp"

namespace qv::io {

using Plane = std::vector<uint8_t>;

// Whether the colour of a translucent merged image is stored matted against white in `mode`. Readers
// take the matte out of RGB (and the colour modes like it) but read Grayscale as stored, so Grayscale
// keeps its colour as it is, both when written and when read.
constexpr bool merged_colour_is_matted(raster::ColorMode mode) {
  return mode != raster::ColorMode::Grayscale;
}

// Little-endian bytes of the full sample: FF; FF FF; 1.0f.
std::vector<uint8_t> opaque_sample(raster::SampleType type);
// Width zero bytes.
std::vector<uint8_t> zero_sample(raster::SampleType type);
// Appends the full sample in file order (FF; FF FF; 3F 80 00 00).
void push_opaque_sample_be(raster::SampleType type, std::vector<uint8_t>& plane);
// Complement for U8/U16, 1 - v for F32; `sample` holds at least `width` little-endian bytes.
void invert_sample(std::span<uint8_t> sample, size_t width, raster::SampleType type);

// c channels of n pixels, pixel j channel i at width x (i + c x j). Sample j of a present plane is used
// when the plane holds it (byte order reversed, inverted when flagged); otherwise the channel's default
// sample, never inverted. `defaults` and `invert` have an entry per plane, each default one sample wide.
// The caller checks c x n x width against its memory limit before calling.
std::vector<uint8_t> interleave_planes(std::span<const std::optional<std::span<const uint8_t>>> planes,
                                       std::span<const std::vector<uint8_t>> defaults, uint64_t pixels,
                                       raster::SampleType type, std::span<const uint8_t> invert);

// One big-endian plane per channel; trailing bytes short of a whole pixel are ignored, and a channel
// without an invert flag is not inverted. 8-bit data of two
// or more channels is split one channel per pool task; the result never depends on the scheduling.
std::vector<Plane> split_planes(std::span<const uint8_t> interleaved, size_t channels, raster::SampleType type,
                                std::span<const uint8_t> invert);

// Bytes samples[channel + k x step] for k < count while inside `samples`, each 255 - v when the
// channel's flag is set. `step` is at least 1 and `channel` < invert.size().
Plane extract_channel_plane(std::span<const uint8_t> samples, size_t step, size_t channel, uint64_t count,
                            std::span<const uint8_t> invert);

enum class LabDirection : uint8_t { FileToDocument, DocumentToFile };

// Over little-endian 16-bit interleaved samples: a and b (samples 1 and 2 of each whole pixel) times
// 257/256 or 256/257, rounded half away from zero, clamped to 0..65535; nothing with fewer than 3 channels.
void rescale_lab_ab16(std::span<uint8_t> samples, size_t channels, LabDirection direction);

}  // namespace qv::io
