// From the bytes of a camera raw file to its decoded sensor record, by the decoder of its kind.
#pragma once

#include <cstdint>
#include <span>

#include "base/expected.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

base::expected<RawSensorImage, CameraRawError> decode_camera_raw(std::span<const uint8_t> bytes, const RawLimits& limits);
// NEF, ARW, PEF and other TIFF/EP files that carry an ordinary colour filter array IFD.
base::expected<RawSensorImage, CameraRawError> decode_tiff_ep_raw(const TiffReader& reader, const RawLimits& limits,
                                                                  CameraRawKind kind);
// The saturation level of samples without a recorded one: 0.995 of the largest when enough samples
// sit at it (clipped highlights), else the full range of the bit depth.
float estimate_white(std::span<const uint16_t> samples, uint32_t bits);

}  // namespace qv::raw
