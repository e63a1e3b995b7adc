// The two entries the rest of the system uses to read and write flat image files, and the encoder
// options. Nothing here touches the file system: bytes in, bytes out.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/os.hpp"
#include "codecs/format/catalogue.hpp"
#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

enum class PngCompression : uint8_t { None = 0, Fast = 1, Default = 2, Best = 3 };
enum class TiffCompression : uint8_t { None = 0, Lzw = 1, Deflate = 2, PackBits = 3 };

struct EncodeOptions {
  bool chroma_subsampling = true;  // JPEG: 4:2:0 for Rgb
  bool interlace = false;          // PNG: Adam7
  bool webp_lossless = true;       // lossy WebP is not available
  bool embed_icc = true;
  bool keep_metadata = true;       // EXIF, XMP, resolution, text
  PngCompression png_compression = PngCompression::Default;
  TiffCompression tiff_compression = TiffCompression::Deflate;
  uint8_t openexr_compression = 3;  // ZIP over 16-line blocks
  uint8_t quality = 90;             // JPEG; 0 reads as 1, above 100 as 100
};

// Reads the bytes as `format`, re-checks the limits and turns the image upright (unless
// limits.skip_orientation).
CodecResult<DecodedImage> decode_image(ImageFormat format, std::span<const uint8_t> data,
                                       const DecodeLimits& limits);
// Detects the format from the content and decodes with the default limits.
CodecResult<DecodedImage> decode_image_bytes(std::span<const uint8_t> data);

// The whole file as bytes. The image is only read.
CodecResult<std::vector<uint8_t>> encode_image(const DecodedImage& image, ImageFormat format,
                                               const EncodeOptions& options);
// Takes an encoded file as consecutive pieces, valid during the call; false when they could not be
// written.
using PiecesWriter = std::function<bool(base::BytePieces)>;
// The same file handed to `write` once, in pieces: an uncompressed TIFF's strips are the picture's own
// rows, so a large picture is written without its file ever being held beside it.
CodecResult<void> encode_image_to(const DecodedImage& image, ImageFormat format, const EncodeOptions& options,
                                  const PiecesWriter& write);

}  // namespace qv::codecs
