// The two entries the rest of the system uses to read and write flat image files, and the encoder
// options. Nothing here touches the file system: bytes in, bytes out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/os.hpp"
#include "codecs/format/catalogue.hpp"
#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

enum class PngCompression : uint8_t { None = 0, Fast = 1, Default = 2, Best = 3 };
enum class TiffCompression : uint8_t { None = 0, Lzw = 1, Deflate = 2, PackBits = 3 };

// The names the save options and the control port give the TIFF compressions: "none", "lzw",
// "deflate", "packBits".
std::string_view tiff_compression_name(TiffCompression compression);
std::optional<TiffCompression> tiff_compression_named(std::string_view name);
inline constexpr TiffCompression kTiffCompressions[] = {TiffCompression::None, TiffCompression::Lzw,
                                                        TiffCompression::Deflate, TiffCompression::PackBits};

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

// Writes rows first..first+count-1 of a picture, row_bytes() each and one after another, into `rows`;
// false stops the encode.
using RowFill = std::function<bool(uint32_t first, uint32_t count, uint8_t* rows)>;
// Overwrites bytes already handed to a PiecesWriter, from `offset` of the file on; false when they
// could not be written.
using WrittenPatcher = std::function<bool(uint64_t offset, std::span<const uint8_t> bytes)>;
// The file encode_image writes for a TIFF of `shell`'s size, layout, profile and metadata (it holds no
// pixels), with the rows made by `fill` a strip at a time while the encoder runs, on the pool's threads
// at once for different strips, instead of read from a whole picture. The file goes to `write` in
// several calls, each following the last, as its strips are made: neither the picture nor the
// compressed file is ever held whole. The header, which names where the directory after the last strip
// lies, is written first and set by `patch` at the end. Fails when `fill` stops it or the shell's
// layout is not one the TIFF encoder writes as it is.
CodecResult<void> encode_tiff_rows_to(const DecodedImage& shell, const EncodeOptions& options, const RowFill& fill,
                                      const PiecesWriter& write, const WrittenPatcher& patch);

}  // namespace qv::codecs
