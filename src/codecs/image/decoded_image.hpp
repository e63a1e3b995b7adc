// The decoded flat raster that every reader produces and every writer consumes, its metadata, the
// decoding limits, the codec error and the import notes, with their user-visible texts.
#pragma once

#include <cstdint>
#include "base/expected.hpp"
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/format/image_format.hpp"

namespace qv::codecs {

// Alpha, when present, is the last channel and straight.
enum class ImageColorType : uint8_t { Gray = 0, GrayA, Rgb, Rgba, Cmyk, CmykA };
enum class ImageSampleType : uint8_t { U8 = 0, U16, F16, F32 };

std::string_view color_type_name(ImageColorType c);
std::string_view sample_type_name(ImageSampleType s);
uint32_t channel_count(ImageColorType c);
uint32_t bytes_per_sample(ImageSampleType s);
bool has_alpha(ImageColorType c);
inline uint32_t bytes_per_pixel(ImageColorType c, ImageSampleType s) {
  return channel_count(c) * bytes_per_sample(s);
}

struct ImageMetadata {
  std::vector<std::pair<std::string, std::string>> text;  // keys may repeat; order kept
  std::optional<std::vector<uint8_t>> exif;                // TIFF-structured, container signature stripped
  std::optional<std::string> xmp;                          // UTF-8 packet as stored
  std::optional<std::pair<float, float>> resolution;       // dots per inch, horizontal then vertical
  bool operator==(const ImageMetadata&) const = default;
};

enum class ImportNoteKind : uint8_t { FirstFrameOnly = 0, FirstPageOnly, Truncated };

struct ImportNote {
  ImportNoteKind kind = ImportNoteKind::FirstFrameOnly;
  ImageFormat format = ImageFormat::Png;  // meaningful for Truncated
  std::optional<uint32_t> count;          // frames or pages, when known
  bool operator==(const ImportNote&) const = default;

  static ImportNote first_frame_only(std::optional<uint32_t> frames) {
    return {ImportNoteKind::FirstFrameOnly, ImageFormat::Png, frames};
  }
  static ImportNote first_page_only(std::optional<uint32_t> pages) {
    return {ImportNoteKind::FirstPageOnly, ImageFormat::Png, pages};
  }
  static ImportNote truncated(ImageFormat f) { return {ImportNoteKind::Truncated, f, std::nullopt}; }
};

std::string fmt_import_note(const ImportNote& note);

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  ImageColorType color_type = ImageColorType::Gray;
  ImageSampleType sample_type = ImageSampleType::U8;
  std::vector<uint8_t> pixels;  // rows top to bottom, no padding, little-endian samples
  std::optional<std::vector<uint8_t>> icc_profile;
  ImageMetadata metadata;
  std::vector<ImportNote> notes;

  uint32_t channels() const { return channel_count(color_type); }
  uint32_t pixel_bytes() const { return bytes_per_pixel(color_type, sample_type); }
  size_t row_bytes() const { return size_t{width} * pixel_bytes(); }
};

struct DecodeLimits {
  uint64_t max_pixels = uint64_t{1} << 30;
  uint64_t max_alloc = uint64_t{8} << 30;
  uint32_t max_width = 262144;
  uint32_t max_height = 262144;
  bool skip_orientation = false;
};

enum class CodecErrorKind : uint8_t {
  Unrecognized = 0,
  Unsupported,
  Malformed,
  LimitExceeded,
  EncodeFailed,
  InvalidImage,
};

struct CodecError {
  CodecErrorKind kind = CodecErrorKind::Unrecognized;
  ImageFormat format = ImageFormat::Png;  // meaningful for Unsupported, Malformed, EncodeFailed
  std::string message;

  static CodecError unrecognized() { return {CodecErrorKind::Unrecognized, ImageFormat::Png, {}}; }
  static CodecError unsupported(ImageFormat f, std::string m) {
    return {CodecErrorKind::Unsupported, f, std::move(m)};
  }
  static CodecError malformed(ImageFormat f, std::string m) {
    return {CodecErrorKind::Malformed, f, std::move(m)};
  }
  static CodecError limit_exceeded(std::string m) {
    return {CodecErrorKind::LimitExceeded, ImageFormat::Png, std::move(m)};
  }
  static CodecError encode_failed(ImageFormat f, std::string m) {
    return {CodecErrorKind::EncodeFailed, f, std::move(m)};
  }
  static CodecError invalid_image(std::string m) {
    return {CodecErrorKind::InvalidImage, ImageFormat::Png, std::move(m)};
  }
  bool operator==(const CodecError&) const = default;
};

// The text the user reads.
std::string fmt_codec_error(const CodecError& error);
inline CodecError malformed_error(ImageFormat format, std::string_view text) {
  return CodecError::malformed(format, std::string(text));
}

template <typename T>
using CodecResult = base::expected<T, CodecError>;

// Takes the pixel buffer over; fails when its length does not match the layout and size.
CodecResult<DecodedImage> new_decoded_image(uint32_t width, uint32_t height, ImageColorType color_type,
                                            ImageSampleType sample_type, std::vector<uint8_t> pixels);
CodecResult<DecodedImage> decoded_image_from_u16(uint32_t width, uint32_t height, ImageColorType color_type,
                                                 std::span<const uint16_t> samples);
CodecResult<DecodedImage> decoded_image_from_f16_bits(uint32_t width, uint32_t height,
                                                      ImageColorType color_type,
                                                      std::span<const uint16_t> bits);
CodecResult<DecodedImage> decoded_image_from_f32(uint32_t width, uint32_t height, ImageColorType color_type,
                                                 std::span<const float> samples);

// The single size check every reader makes after its header and before reserving pixel memory.
base::expected<void, CodecError> check_decode_limits(const DecodeLimits& limits, uint32_t width,
                                                    uint32_t height, uint64_t bytes_per_pixel);
base::expected<void, CodecError> check_decode_limits_for(const DecodeLimits& limits, uint32_t width,
                                                        uint32_t height, ImageColorType color_type,
                                                        ImageSampleType sample_type);

}  // namespace qv::codecs
