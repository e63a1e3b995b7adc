// Sony compressed ARW: rows of 32-pixel block pairs (an 11-bit range with 7-bit deltas per 16 pixels)
// through the file's tone curve.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/expected.hpp"
#include "raw/ifd_samples.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

// Whether the raw IFD of an ARW holds the compressed form.
bool is_sony_compressed(const TiffReader& reader, const TiffIfd& raw_ifd);
std::optional<std::vector<uint16_t>> sony_tone_table(const std::vector<uint32_t>& curve);
// The 16 pixels of one 128-bit block, through the tone table.
std::array<uint16_t, 16> decode_sony_block(const uint8_t* block, const std::vector<uint16_t>& table);
base::expected<IfdSamples, CameraRawError> decode_sony_compressed(const TiffReader& reader, const TiffIfd& raw_ifd,
                                                                  const RawLimits& limits);

}  // namespace qv::raw
