// The writers of encode_image's generic path: GIF, BMP, TGA, ICO, QOI and Radiance HDR, each fed one
// of six pixel kinds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

enum class PixelKind : uint8_t { Gray8, GrayA8, Rgb8, Rgba8, RgbF32, RgbaF32 };

// The file bytes, or the writer's own message.
base::expected<std::vector<uint8_t>, std::string> write_generic_format(ImageFormat format, uint32_t width,
                                                                       uint32_t height, PixelKind kind,
                                                                       std::span<const uint8_t> pixels);

// encode_image's generic path: convert to the target layout, hand the pixels over as the matching
// kind, and report a writer failure as EncodeFailed with its message.
CodecResult<std::vector<uint8_t>> encode_generic(const DecodedImage& image, ImageFormat format,
                                                 ImageSampleType target_sample, ImageColorType target_color);

}  // namespace qv::codecs
