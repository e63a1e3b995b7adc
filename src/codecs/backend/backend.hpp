// Decoding of GIF, BMP, TGA, ICO, QOI and Radiance HDR behind one entry: each reader parses its header,
// has the size admitted against the limits, then fills one buffer of the final size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

CodecResult<DecodedImage> decode_with_image_backend(ImageFormat format, std::span<const uint8_t> data,
                                                    const DecodeLimits& limits);

// The note for an animated GIF, from the block structure alone (no image data is decoded).
std::optional<ImportNote> gif_frame_note(std::span<const uint8_t> data);

namespace backend {

enum class Layout : uint8_t { Gray8, GrayA8, Rgb8, Rgba8, Gray16, GrayA16, Rgb16, Rgba16, RgbF32, RgbaF32 };
uint32_t layout_bytes(Layout l);

// What a reader hands back: pixels in the layout, little-endian samples.
struct Decoded {
  uint32_t width = 0, height = 0;
  Layout layout = Layout::Rgba8;
  std::vector<uint8_t> pixels;
  std::optional<std::vector<uint8_t>> icc_profile;
};

// Run-length BMPs and GIF screens may leave most of the image unwritten, so their size is not bounded
// by their data. Past this many pixels per byte of file (well above what real encoders reach) such a
// file is taken as a header asking for memory, and refused before the pixels are reserved.
inline constexpr uint64_t kMaxPixelsPerDataByte = 4096;

// The width/height limit test every reader makes after its header, then the shared size check.
base::expected<void, CodecError> admit(const DecodeLimits& limits, uint32_t width, uint32_t height, Layout layout);

// The backend's texts.
CodecError format_error(ImageFormat f, std::string_view detail);        // "Format error decoding X: ..."
CodecError unsupported_feature(ImageFormat f, std::string_view detail); // "The decoder for X does not ..."
CodecError short_data(ImageFormat f);                                   // "failed to fill whole buffer"

CodecResult<Decoded> decode_gif(std::span<const uint8_t> data, const DecodeLimits& limits);
CodecResult<Decoded> decode_tga(std::span<const uint8_t> data, const DecodeLimits& limits);
CodecResult<Decoded> decode_qoi(std::span<const uint8_t> data, const DecodeLimits& limits);
CodecResult<Decoded> decode_bmp(std::span<const uint8_t> data, const DecodeLimits& limits);
CodecResult<Decoded> decode_hdr(std::span<const uint8_t> data, const DecodeLimits& limits);
// ICO entries holding PNG data decode straight to an image; BMP entries come back as Decoded.
CodecResult<DecodedImage> decode_ico(std::span<const uint8_t> data, const DecodeLimits& limits);

}  // namespace backend
}  // namespace qv::codecs
