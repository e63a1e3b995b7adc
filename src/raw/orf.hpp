// Olympus ORF with uncompressed 16-bit strips; levels, white balance and crop from the maker note's
// image-processing directory.
#pragma once

#include "base/expected.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

base::expected<RawSensorImage, CameraRawError> decode_orf(const TiffReader& reader, const RawLimits& limits);

}  // namespace qv::raw
