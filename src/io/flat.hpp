// Documents to flat pictures and back: the composite (or the single layer's own samples) as one
// DecodedImage, the conversions a target format needs (transparency over white, CMYK to sRGB, RGB into
// a profile), the export to any flat format with a note per conversion, and a decoded picture opened as
// a one-layer document. Large pictures go in bands of whole rows; every whole-picture buffer is reserved
// fallibly, so a picture that does not fit is an error, not the end of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "cms/profile.hpp"
#include "codecs/image/codec.hpp"
#include "doc/document.hpp"
#include "io/open_save_error.hpp"

namespace qv::io {

using Notes = std::vector<std::string>;

// Largest pixel count of one plane, and the most bytes one whole-picture buffer of a document may take.
inline constexpr uint64_t kMaxPlanePixels = uint64_t{1} << 30;
inline constexpr uint64_t kMaxDocumentBufferBytes = uint64_t{8} << 30;

// The bytes of a width x height x channels x bytes_per_sample picture, or "image too large" when that
// overflows or the pixel count exceeds kMaxPlanePixels, or "not enough memory for a {n} MB image" when
// it is over kMaxDocumentBufferBytes.
base::expected<uint64_t, OpenSaveError> picture_bytes(uint64_t width, uint64_t height, uint64_t channels,
                                                      uint64_t bytes_per_sample);
// A zero-filled buffer of that many bytes, with picture_bytes's errors and "not enough memory" when it
// cannot be allocated.
base::expected<std::vector<uint8_t>, OpenSaveError> reserve_picture(uint64_t width, uint64_t height,
                                                                    uint64_t channels, uint64_t bytes_per_sample);

// The document as one picture: a single plain raster layer's own samples, else the composite in bands.
// Appends the flattening and colour notes to `notes`.
base::expected<codecs::DecodedImage, OpenSaveError> build_flat_image(const doc::Document& document, Notes& notes);

// GrayA/Rgba/CmykA over white (no ink for CMYK); same sample type, alpha dropped.
base::expected<codecs::DecodedImage, OpenSaveError> flatten_alpha_over_white(const codecs::DecodedImage& image);
// Cmyk/CmykA through the picture's CMYK profile (the built-in coated CMYK when it has none usable) into
// sRGB, alpha carried over; F16 becomes F32. The result carries the sRGB profile.
base::expected<codecs::DecodedImage, OpenSaveError> convert_cmyk_to_srgb(const codecs::DecodedImage& image);
// Rgb/Rgba from the picture's RGB profile (sRGB when it has none usable) into `target`, with no profile
// afterwards; nothing when the picture is not RGB or is already in `target`.
base::expected<std::optional<codecs::DecodedImage>, OpenSaveError> convert_rgb_to_profile(
    const codecs::DecodedImage& image, const cms::Profile& target, uint8_t intent, bool black_point_compensation,
    codecs::ImageSampleType output);

struct FlatExportOutput {
  std::vector<uint8_t> bytes;
  Notes notes;
};

// The file bytes of the document in `format`, with a note for every conversion on the way. The document
// is only read.
base::expected<FlatExportOutput, OpenSaveError> export_flat(const doc::Document& document, codecs::ImageFormat format,
                                                            const codecs::EncodeOptions& options);
// The same file handed to `write` in pieces (codecs::encode_image_to) instead of joined: an uncompressed
// TIFF goes out from the picture's own rows. With `patch` (a writer that can go back) an opaque 8- or
// 16-bit grey or RGB single layer goes into a TIFF strip by strip from its tiles, in several calls of
// `write` (codecs::encode_tiff_rows_to), with no whole picture or file made. Returns the notes.
base::expected<Notes, OpenSaveError> export_flat_to(const doc::Document& document, codecs::ImageFormat format,
                                                    const codecs::EncodeOptions& options,
                                                    const codecs::PiecesWriter& write,
                                                    const codecs::WrittenPatcher& patch = {});

struct ImportedDocument {
  doc::Document document;
  Notes notes;
};

// A new document named `name` with one "Background" layer holding the picture.
base::expected<ImportedDocument, OpenSaveError> import_flat_image(std::string name, const codecs::DecodedImage& image);
// The same with the picture's bytes held apart from `image` (whose own pixels are not read), so a
// picture made in another buffer (a developed camera raw image) becomes tiles without a copy first.
// `consumed`, when set, is told after each band of rows that the rows above `rows` are not read again
// (an opaque 8- or 16-bit picture is made into tiles a tile row at a time for it), so their memory can
// be let go while the rest is made.
using RowsConsumed = std::function<void(uint32_t rows)>;
base::expected<ImportedDocument, OpenSaveError> import_flat_pixels(std::string name,
                                                                   const codecs::DecodedImage& image,
                                                                   std::span<const uint8_t> pixels,
                                                                   const RowsConsumed& consumed);
// import_flat_image(name, the picture decode_image reads from the JPEG `bytes`) without that picture:
// the rows go from the decoder into the layer's tiles a strip at a time. Nothing for a file the
// streamed decode does not take (decode_image and import_flat_image then).
std::optional<base::expected<ImportedDocument, OpenSaveError>> import_jpeg(std::string name,
                                                                           std::span<const uint8_t> bytes);

}  // namespace qv::io
