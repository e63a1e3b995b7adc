// The decoding entry: one reader per format, then the limit re-check and the orientation step.
#include "codecs/format/catalogue.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/orientation.hpp"
#include "codecs/image/webp_reader.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/png/png.hpp"
#include "codecs/pnm/pnm.hpp"
#include "codecs/backend/backend.hpp"
#include "codecs/exr/exr.hpp"
#include "codecs/tiff/tiff.hpp"

namespace qv::codecs {

namespace {
CodecResult<DecodedImage> not_available(ImageFormat f) {
  return base::unexpected(CodecError::unsupported(f, "decoding is not available for this format"));
}

// The limits go to the reader as well, so that it can refuse a large image before reserving pixel
// memory. A reader's failure comes back unchanged and decode_image passes it on.
CodecResult<DecodedImage> read_format(ImageFormat format, std::span<const uint8_t> data,
                                      const DecodeLimits& limits) {
  switch (format) {
    case ImageFormat::Png: return decode_png(data, limits);
    case ImageFormat::Jpeg: return decode_jpeg(data, limits);
    case ImageFormat::Pnm: return decode_pnm(data, limits);
    case ImageFormat::WebP: return decode_webp(data, limits);
    case ImageFormat::Avif: return not_available(ImageFormat::Avif);
    case ImageFormat::OpenExr: return decode_openexr(data, limits);
    case ImageFormat::Tiff: return decode_tiff(data, limits);
    case ImageFormat::Gif:
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Ico:
    case ImageFormat::Qoi:
    case ImageFormat::Hdr: return decode_with_image_backend(format, data, limits);
    // Readers not built yet answer like AVIF until they are.
    default: return not_available(format);
  }
}
}  // namespace

CodecResult<DecodedImage> decode_image(ImageFormat format, std::span<const uint8_t> data,
                                       const DecodeLimits& limits) {
  auto image = read_format(format, data, limits);
  if (!image) return image;
  // Checks the size again with the layout the reader actually produced. If this fails, the decoded
  // image is dropped and the caller gets just the error.
  if (auto ok = check_decode_limits_for(limits, image->width, image->height, image->color_type,
                                        image->sample_type);
      !ok)
    return base::unexpected(ok.error());
  if (limits.skip_orientation) return image;

  // Orientation 1 means upright, so an image without EXIF keeps its pixels as stored. A TIFF file
  // has the tag structure that EXIF borrows, which is why the whole file can be searched for the
  // tag there.
  uint16_t orientation = 1;
  if (format == ImageFormat::Tiff) orientation = exif_orientation(data);
  else if (image->metadata.exif) orientation = exif_orientation(*image->metadata.exif);
  // Orientations 5 to 8 exchange width and height, so the limits must hold for the turned size
  // too. With max_width 1000 and max_height 4000, an 800x3000 image passes the first check, but
  // turned it is 3000x800 and is refused.
  if (orientation >= 5 && orientation <= 8) {
    if (auto ok = check_decode_limits_for(limits, image->height, image->width, image->color_type,
                                          image->sample_type);
        !ok)
      return base::unexpected(ok.error());
  }
  return apply_orientation(std::move(*image), orientation);
}

// Runs with the default limits, so the orientation step is applied here. Data of no known format
// fails before a reader is called.
CodecResult<DecodedImage> decode_image_bytes(std::span<const uint8_t> data) {
  const auto format = detect_format_from_bytes(data);
  if (!format) return base::unexpected(CodecError::unrecognized());
  return decode_image(*format, data, DecodeLimits{});
}

}  // namespace qv::codecs
