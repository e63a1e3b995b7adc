// Lossless WebP writing: libwebp makes the VP8L bitstream, we write the RIFF container and its
// metadata chunks ourselves. Reached through encode_image.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/image/codec.hpp"

namespace qv::codecs {

CodecResult<std::vector<uint8_t>> encode_webp(const DecodedImage& image, ImageColorType target_color,
                                              ImageSampleType target_sample, const EncodeOptions& options);

}  // namespace qv::codecs
