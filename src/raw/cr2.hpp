// Canon CR2: one lossless JPEG stream cut into vertical slices, with black level, colour filter phase
// and white balance derived from the masked border and the maker note.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

base::expected<RawSensorImage, CameraRawError> decode_cr2(const TiffReader& reader, const RawLimits& limits);
// 1 for a G B / R G first row, 0 for R G / G B, nothing when the samples do not tell.
std::optional<int> measure_cr2_phase(std::span<const uint16_t> samples, uint64_t width, uint64_t height,
                                     const SensorRect& area, float black, float white);
std::optional<std::array<double, 3>> cr2_camera_multipliers(const std::vector<uint32_t>& colour_data);

}  // namespace qv::raw
