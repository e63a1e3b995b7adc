// Panasonic RW2 of raw format 5: 12- or 14-bit samples packed in 128-bit blocks, stored in swapped
// 16 KiB sections.
#pragma once

#include "base/expected.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

base::expected<RawSensorImage, CameraRawError> decode_rw2(const TiffReader& reader, const RawLimits& limits);

}  // namespace qv::raw
