// The writers of encode_image's generic path: GIF, BMP, TGA, ICO, QOI and Radiance HDR, each fed one
// of six pixel kinds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// A GIF palette holding every opaque colour of straight RGBA8 pixels exactly, and each pixel's
// index; pixels with alpha below one half take index 255, kept free for them. Nothing when the
// colours do not fit (256, or 255 beside transparent pixels): the writer then quantises.
struct ExactPalette {
  std::vector<std::array<uint8_t, 3>> colours;
  std::vector<uint8_t> indices;
  bool transparent = false;
};
std::optional<ExactPalette> exact_gif_palette(std::span<const uint8_t> rgba);

// Radiance HDR stores no negative, infinite or NaN value, and nothing from 2^127 up (the exponent
// byte would wrap); whether the float samples hold such a value.
inline constexpr float kMaxRgbe = 0x1.fep126f;  // 255/256 * 2^127

bool hdr_needs_clamping(std::span<const float> samples);

// encode_image's generic path: convert to the target layout, hand the pixels over as the matching
// kind, and report a writer failure as EncodeFailed with its message.
CodecResult<std::vector<uint8_t>> encode_generic(const DecodedImage& image, ImageFormat format,
                                                 ImageSampleType target_sample, ImageColorType target_color);

}  // namespace qv::codecs
