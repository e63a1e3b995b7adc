// The WebP reader of the decoding entry (libwebp underneath): still and animated files, the first
// frame of an animation composed onto its canvas, and the ICCP, EXIF and XMP chunks.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

CodecResult<DecodedImage> decode_webp(std::span<const uint8_t> data, const DecodeLimits& limits);

}  // namespace qv::codecs
