// JPEG reading and writing on libjpeg. Our own marker walks find truncation and collect the ICC
// profile, EXIF, XMP and density; libjpeg does the entropy coding. Reached through decode_image /
// encode_image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "codecs/image/codec.hpp"

namespace qv::codecs {

CodecResult<DecodedImage> decode_jpeg(std::span<const uint8_t> data, const DecodeLimits& limits);

// How RGB rows pass between the streamed decode or encode and its caller: three bytes a pixel, or four
// with an alpha byte after each (opaque when the decoder writes it, passed over when the encoder reads
// it), so that rows go to and from RGBA storage by plain copies instead of packing every pixel. The
// file and the colour bytes are the same either way; grey rows are one byte a pixel in both.
enum class RgbRows : uint8_t { Packed, WithAlpha };

// Where a streamed decode hands its picture: `begin` once, with the picture without its pixels (size,
// layout, profile, metadata, notes), then `rows` with rows first..first+count-1 in order, row_bytes()
// each one after another. Either returning false stops the decode.
struct JpegRowSink {
  std::function<bool(const DecodedImage& shell)> begin;
  std::function<bool(uint32_t first, uint32_t count, const uint8_t* rows)> rows;
  // With WithAlpha, RGB rows are four bytes a pixel (the shell still says RGB).
  RgbRows rgb = RgbRows::Packed;
};
// decode_image of a JPEG with the rows handed to `sink` a strip at a time as they are decoded, never
// held whole: the picture without pixels when every row has been handed over, else decode_image's
// error (or an invalid-image error when the sink stopped it). Nothing, before anything is handed
// over, for a file this path does not take: four-channel files and those its EXIF orientation turns
// (decode_image then).
std::optional<CodecResult<DecodedImage>> decode_jpeg_rows(std::span<const uint8_t> data,
                                                          const DecodeLimits& limits,
                                                          const JpegRowSink& sink);
CodecResult<std::vector<uint8_t>> encode_jpeg(const DecodedImage& image, ImageSampleType target_sample,
                                              ImageColorType target_color, const EncodeOptions& options);

// The file encode_image writes for an 8-bit grey or RGB picture, with the rows made by `fill` a strip
// at a time while the encoder runs instead of read from a whole picture: `shell` carries the size,
// layout, profile and metadata and no pixels. Fails when `fill` stops it (or for any other layout).
// With WithAlpha an RGB picture's rows are written four bytes a pixel.
CodecResult<std::vector<uint8_t>> encode_jpeg_rows(const DecodedImage& shell, const EncodeOptions& options,
                                                   const RowFill& fill, RgbRows rgb = RgbRows::Packed);

// What the marker walks found, exposed for tests and the fuzzer.
struct JpegMarkers {
  bool complete = false;        // reached EOI or a non-marker byte
  bool has_scan_data = false;   // some scan holds at least one entropy-coded byte
  uint32_t scans = 0;           // start-of-scan markers met, saturating
  uint64_t scan_bytes = 0;      // entropy-coded bytes over all scans
  uint64_t sof_mcus = 0;        // least coded units of a Huffman frame header, 0 when unknown
  std::optional<std::vector<uint8_t>> icc_profile;
  std::optional<std::vector<uint8_t>> exif;
  std::optional<std::string> xmp;
  std::optional<std::pair<float, float>> resolution;
  std::optional<uint32_t> sof_width, sof_height, sof_components;
  // The IPTC-NAA record: image resource 0x0404 of the first "Photoshop 3.0" APP13 segment holding one.
  std::optional<std::vector<uint8_t>> iptc;
};
JpegMarkers walk_jpeg_markers(std::span<const uint8_t> data);

// The file `jpeg` (as our writer makes it) with an APP13 segment holding `iptc` as image resource 0x0404,
// placed after the application segments that open the file. A record too long for one segment is
// refused, the file unchanged.
CodecResult<std::vector<uint8_t>> jpeg_with_iptc(std::span<const uint8_t> jpeg,
                                                 std::span<const uint8_t> iptc);

// Progressive files can repeat tiny scans without end, each costing a pass over the whole image;
// a file with more scans than this is refused before decoding.
inline constexpr uint32_t kMaxJpegScans = 500;

// The namespace signature that starts an XMP APP1 segment (28 characters and a zero byte).
inline constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
// The signature that starts an APP13 segment of image resources (13 characters and a zero byte).
inline constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};

}  // namespace qv::codecs
