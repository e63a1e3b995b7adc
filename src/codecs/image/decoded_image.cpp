// Decoded image construction, the decoding-limit check and the error and note texts.
#include "codecs/image/decoded_image.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "base/messages.hpp"
#include "base/numeric.hpp"

namespace qv::codecs {

namespace {
// The four tables are indexed by the numeric value of the enums, so their order must follow
// ImageColorType and ImageSampleType. A new enumerator needs an entry in both tables of its kind,
// or the lookups below read past the end.
constexpr std::string_view kColorNames[] = {"Gray", "GrayA", "Rgb", "Rgba", "Cmyk", "CmykA"};
constexpr uint32_t kChannels[] = {1, 2, 3, 4, 4, 5};
constexpr std::string_view kSampleNames[] = {"U8", "U16", "F16", "F32"};
constexpr uint32_t kSampleBytes[] = {1, 2, 2, 4};

std::string dec(uint64_t v) { return std::to_string(v); }

// Copies typed samples into a byte buffer and leaves the length check to new_decoded_image. Six
// uint16_t samples give 12 bytes, which fits a 2x1 Rgb image in U16: 2 * 1 pixels * 3 channels * 2
// bytes.
template <typename T>
CodecResult<DecodedImage> from_samples(uint32_t w, uint32_t h, ImageColorType c, ImageSampleType s,
                                       std::span<const T> samples) {
  std::vector<uint8_t> bytes(samples.size() * sizeof(T));
  // Samples are stored little-endian; this host is little-endian, so a copy keeps the byte order.
  static_assert(std::endian::native == std::endian::little);
  // Empty buffers may have null data pointers, and memcpy must not be given those even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return new_decoded_image(w, h, c, s, std::move(bytes));
}
}  // namespace

std::string_view color_type_name(ImageColorType c) { return kColorNames[static_cast<int>(c)]; }
std::string_view sample_type_name(ImageSampleType s) { return kSampleNames[static_cast<int>(s)]; }
uint32_t channel_count(ImageColorType c) { return kChannels[static_cast<int>(c)]; }
uint32_t bytes_per_sample(ImageSampleType s) { return kSampleBytes[static_cast<int>(s)]; }
bool has_alpha(ImageColorType c) {
  return c == ImageColorType::GrayA || c == ImageColorType::Rgba || c == ImageColorType::CmykA;
}

// The text depends on whether a count is present, not on its value. The return after the switch
// serves a kind outside the enum and gives an empty string.
std::string fmt_import_note(const ImportNote& note) {
  switch (note.kind) {
    case ImportNoteKind::FirstFrameOnly:
      return note.count ? "only the first of " + dec(*note.count) + " frames was imported"
                        : "only the first frame of the animation was imported";
    case ImportNoteKind::FirstPageOnly:
      return note.count ? "only the first of " + dec(*note.count) + " pages was imported"
                        : "only the first page of the file was imported";
    case ImportNoteKind::Truncated:
      return std::string(display_name(note.format)) +
             " data ends early (the file is truncated or damaged); part of the image is missing";
  }
  return {};
}

// The format is named just for the kinds that carry a real one. The factories for unrecognized,
// limit and invalid-image errors fill in Png as a filler, so printing it there would mislead the
// user.
std::string fmt_codec_error(const CodecError& e) {
  std::string f(short_name(e.format));
  switch (e.kind) {
    case CodecErrorKind::Unrecognized: return "unrecognized image format";
    case CodecErrorKind::Unsupported: return f + ": " + e.message;
    case CodecErrorKind::Malformed:
      return base::compose(base::msg::kMalformedData, {{"format", f}, {"reason", e.message}});
    case CodecErrorKind::LimitExceeded:
      return base::compose(base::msg::kLimitExceeded, {{"reason", e.message}});
    case CodecErrorKind::EncodeFailed:
      return base::compose(base::msg::kEncodeFailed, {{"format", f}, {"reason", e.message}});
    case CodecErrorKind::InvalidImage:
      return base::compose(base::msg::kInvalidImage, {{"reason", e.message}});
  }
  return {};
}

CodecResult<DecodedImage> new_decoded_image(uint32_t width, uint32_t height, ImageColorType color_type,
                                            ImageSampleType sample_type, std::vector<uint8_t> pixels) {
  // Widening width first makes the pixel count a 64-bit product, which two 32-bit factors cannot
  // overflow. The channel and sample factors still could, hence the checked product.
  auto expected = base::checked_product(uint64_t{width} * height, channel_count(color_type),
                                        bytes_per_sample(sample_type));
  if (!expected) return base::unexpected(CodecError::invalid_image("image size overflows usize"));
  // The length must match exactly, so a longer buffer is refused as well as a shorter one. A
  // zero-sized image with an empty buffer passes here, since 0 equals 0; check_decode_limits and
  // the encoders are the ones that refuse it.
  if (pixels.size() != *expected) {
    return base::unexpected(CodecError::invalid_image(
        "buffer has " + dec(pixels.size()) + " bytes, expected " + dec(*expected) + " for " + dec(width) +
        "x" + dec(height) + " " + std::string(color_type_name(color_type)) + " " +
        std::string(sample_type_name(sample_type))));
  }
  DecodedImage img;
  img.width = width;
  img.height = height;
  img.color_type = color_type;
  img.sample_type = sample_type;
  // Profile, metadata and notes stay empty; a caller that has them sets them on the returned
  // image.
  img.pixels = std::move(pixels);
  return img;
}

CodecResult<DecodedImage> decoded_image_from_u16(uint32_t w, uint32_t h, ImageColorType c,
                                                 std::span<const uint16_t> samples) {
  return from_samples(w, h, c, ImageSampleType::U16, samples);
}
CodecResult<DecodedImage> decoded_image_from_f16_bits(uint32_t w, uint32_t h, ImageColorType c,
                                                      std::span<const uint16_t> bits) {
  return from_samples(w, h, c, ImageSampleType::F16, bits);
}
CodecResult<DecodedImage> decoded_image_from_f32(uint32_t w, uint32_t h, ImageColorType c,
                                                 std::span<const float> samples) {
  return from_samples(w, h, c, ImageSampleType::F32, samples);
}

// The tests run from sides to pixels to bytes, and the first one that fails supplies the message.
// All maxima are inclusive. With the default limits, 32768x32768 at 8 bytes per pixel just passes,
// as it meets both max_pixels (1 << 30) and max_alloc (8 << 30); at 16 bytes per pixel it fails
// the byte test.
base::expected<void, CodecError> check_decode_limits(const DecodeLimits& limits, uint32_t width,
                                                    uint32_t height, uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0)
    return base::unexpected(CodecError::invalid_image("zero-sized image " + dec(width) + "x" + dec(height)));
  if (width > limits.max_width || height > limits.max_height) {
    return base::unexpected(CodecError::limit_exceeded("dimensions " + dec(width) + "x" + dec(height) +
                                                      " exceed max " + dec(limits.max_width) + "x" +
                                                      dec(limits.max_height)));
  }
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > limits.max_pixels) {
    return base::unexpected(
        CodecError::limit_exceeded(dec(pixels) + " pixels exceed max " + dec(limits.max_pixels)));
  }
  // A product that overflows counts as the largest 64-bit value. Without that it would wrap to a
  // small number and could slip under max_alloc.
  const uint64_t bytes = base::checked_mul(pixels, bytes_per_pixel).value_or(UINT64_MAX);
  if (bytes > limits.max_alloc) {
    return base::unexpected(
        CodecError::limit_exceeded(dec(bytes) + " bytes exceed max_alloc " + dec(limits.max_alloc)));
  }
  return {};
}

base::expected<void, CodecError> check_decode_limits_for(const DecodeLimits& limits, uint32_t width,
                                                        uint32_t height, ImageColorType c,
                                                        ImageSampleType s) {
  // Derives the pixel size from the layout, for example 4 channels * 2 bytes = 8 for Rgba in U16.
  return check_decode_limits(limits, width, height, bytes_per_pixel(c, s));
}

}  // namespace qv::codecs
