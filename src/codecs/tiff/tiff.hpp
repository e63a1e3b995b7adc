// TIFF reading (libtiff underneath, in memory) and writing (our own writer, so the tag set is exactly
// ours). Reached through decode_image / encode_image; the helpers are exposed for tests and fuzzers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/image/codec.hpp"

namespace qv::codecs {

CodecResult<DecodedImage> decode_tiff(std::span<const uint8_t> data, const DecodeLimits& limits);
CodecResult<std::vector<uint8_t>> encode_tiff(const DecodedImage& image, ImageSampleType target_sample,
                                              ImageColorType target_color, const EncodeOptions& options);
CodecResult<void> encode_tiff_to(const DecodedImage& image, ImageSampleType target_sample,
                                 ImageColorType target_color, const EncodeOptions& options,
                                 const PiecesWriter& write);

// True for TIFF-structured camera raw files (CR2 signature, DNG version, CFA or linear-raw data in the
// first 16 directories, sub-directories included). Never reads outside `data`.
bool is_camera_raw_tiff(std::span<const uint8_t> data);
// One byte per pixel from 1-, 2- or 4-bit grey rows (first pixel in the high bits, rows byte-aligned).
CodecResult<std::vector<uint8_t>> expand_packed_gray(std::span<const uint8_t> packed, uint32_t width,
                                                     uint32_t height, uint32_t bits);

struct TiffTextTag {
  std::string_view key;
  uint16_t tag;
};
// The metadata text keys that have a TIFF ASCII tag, in the order reader and writer use them.
inline constexpr std::array<TiffTextTag, 7> TIFF_TEXT_TAGS{{{"Description", 270},
                                                            {"Make", 271},
                                                            {"Model", 272},
                                                            {"Software", 305},
                                                            {"DateTime", 306},
                                                            {"Artist", 315},
                                                            {"Copyright", 33432}}};
// (tag, value) for every text entry whose key matches a table key (A-Z folded) and whose value is
// plain ASCII without NUL, in entry order.
std::vector<std::pair<uint16_t, std::string_view>> tiff_text_tags(
    std::span<const std::pair<std::string, std::string>> text);

// The TIFF LZW of strips: 8-bit codes, MSB first, code width growing one code early.
std::vector<uint8_t> tiff_lzw_encode(std::span<const uint8_t> data);
std::vector<uint8_t> packbits_encode(std::span<const uint8_t> data);

}  // namespace qv::codecs
