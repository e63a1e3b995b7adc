// The encoding entry: checks that hold for every format, the stored layout, then one writer per format.
#include <optional>

#include "codecs/exr/exr.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/generic_writers.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/png/png.hpp"
#include "codecs/pnm/pnm.hpp"
#include "codecs/tiff/tiff.hpp"
#include "codecs/webp/webp_encode.hpp"

namespace qv::codecs {

namespace {
CodecResult<std::vector<uint8_t>> not_available(ImageFormat f) {
  return base::unexpected(CodecError::unsupported(f, "encoding is not available in this build"));
}

// What every format refuses: an empty image and one past the format's largest side.
std::optional<CodecError> refused(const DecodedImage& image, ImageFormat format) {
  // Shared by encode_image and the TIFF branch of encode_image_to, so both refuse the same images
  // with the same text.
  if (image.width == 0 || image.height == 0) return CodecError::invalid_image("cannot encode an empty image");
  // A format without a maximum skips this test. A side equal to the maximum is still accepted.
  if (auto max = format_size_maximum(format); max && (image.width > *max || image.height > *max)) {
    const std::string m = std::to_string(*max);
    return CodecError::encode_failed(format, "dimensions exceed " + m + "x" + m);
  }
  return std::nullopt;
}
}  // namespace

// These names are also what tiff_compression_named compares against, so changing one changes which
// names are recognised. A value outside the enum reads as "deflate".
std::string_view tiff_compression_name(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::None: return "none";
    case TiffCompression::Lzw: return "lzw";
    case TiffCompression::Deflate: return "deflate";
    case TiffCompression::PackBits: return "packBits";
  }
  return "deflate";
}

// The match is exact, including case: "packBits" is found, "packbits" gives nullopt. A compression
// missing from kTiffCompressions cannot be found by name, even if it has one.
std::optional<TiffCompression> tiff_compression_named(std::string_view name) {
  for (const TiffCompression c : kTiffCompressions)
    if (tiff_compression_name(c) == name) return c;
  return std::nullopt;
}

CodecResult<std::vector<uint8_t>> encode_image(const DecodedImage& image, ImageFormat format,
                                               const EncodeOptions& options) {
  // AVIF answers before the size checks, so an empty image gets the unsupported error here and not
  // the invalid-image one.
  if (format == ImageFormat::Avif) return not_available(format);
  if (auto error = refused(image, format)) return base::unexpected(std::move(*error));
  // The stored layout is settled once here and handed to the writer with the unconverted image.
  // The export planner calls the same function, which keeps its warnings in step with what is
  // written.
  const auto [sample, color] = choose_target_layout(image.sample_type, image.color_type, format);
  switch (format) {
    case ImageFormat::Png: return encode_png(image, sample, color, options);
    case ImageFormat::Jpeg: return encode_jpeg(image, sample, color, options);
    case ImageFormat::Pnm: return encode_pnm(image, sample, color);
    case ImageFormat::OpenExr: return encode_openexr(image, sample, color, options.openexr_compression);
    case ImageFormat::Tiff: return encode_tiff(image, sample, color, options);
    // This writer takes colour before sample, the reverse of the others.
    case ImageFormat::WebP: return encode_webp(image, color, sample, options);
    case ImageFormat::Gif:
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Ico:
    case ImageFormat::Qoi:
    case ImageFormat::Hdr: return encode_generic(image, format, sample, color);
    // Writers not built yet answer like AVIF until they are.
    default: return not_available(format);
  }
}

// TIFF passes the write callback on to its writer. Other formats are encoded completely in memory
// first and then handed over as one piece, so they need room for the whole encoded file.
CodecResult<void> encode_image_to(const DecodedImage& image, ImageFormat format, const EncodeOptions& options,
                                  const PiecesWriter& write) {
  // This branch does not go through encode_image, so it has to repeat the refusal check and the
  // layout choice. A check added to one path for TIFF must be added to the other.
  if (format == ImageFormat::Tiff) {
    if (auto error = refused(image, format)) return base::unexpected(std::move(*error));
    const auto [sample, color] = choose_target_layout(image.sample_type, image.color_type, format);
    return encode_tiff_to(image, sample, color, options, write);
  }
  auto bytes = encode_image(image, format, options);
  if (!bytes) return base::unexpected(std::move(bytes.error()));
  // The span points into the local buffer, so the callback must be done with the bytes when it
  // returns.
  const std::span<const uint8_t> whole[] = {*bytes};
  if (!write(whole))
    return base::unexpected(CodecError::encode_failed(format, "the file could not be written"));
  return {};
}

}  // namespace qv::codecs
