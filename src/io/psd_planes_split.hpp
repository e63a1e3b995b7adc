// Interleaved samples to PSD channel planes: one plane per channel, big-endian, chosen channels
// inverted (complemented integers, 1 - v for floats), and the full-scale sample a plane uses where it
// hides nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raster/pixel_format.hpp"

namespace qv::io {

// Whole pixels only: bytes after the last whole pixel are ignored. `invert` holds one flag per channel
// (missing flags count as false). 8-bit planes are split in parallel; the result does not depend on it.
std::vector<std::vector<uint8_t>> split_planes(std::span<const uint8_t> interleaved, size_t channels,
                                               raster::SampleType sample, const std::vector<bool>& invert);

// Appends the full-scale sample in file byte order: FF, FF FF, or 1.0f big-endian.
void push_full_sample(raster::SampleType sample, std::vector<uint8_t>& out);

}  // namespace qv::io
