// EXIF orientation: reading it, turning a decoded image upright, and resetting the recorded value
// to 1 in EXIF and XMP once the pixels are upright; and the first directory's text entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

// 1..8; anything unreadable or out of range reads as 1. Accepts an "Exif\0\0" prefix.
uint16_t exif_orientation(std::span<const uint8_t> data);
// Orientations outside 2..8 return the image unchanged.
CodecResult<DecodedImage> apply_orientation(DecodedImage image, uint16_t orientation);
// Same bytes when nothing needs to change, otherwise a copy with every Orientation entry set to 1.
std::vector<uint8_t> reset_exif_orientation(std::span<const uint8_t> data);
std::string reset_xmp_orientation(const std::string& packet);
// The ASCII entry `tag` of the first directory (Artist 315, Copyright 33432), its trailing NULs
// removed; none when it is missing, of another type, empty or reaches past the data.
std::optional<std::string> exif_text(std::span<const uint8_t> data, uint16_t tag);

}  // namespace qv::codecs
