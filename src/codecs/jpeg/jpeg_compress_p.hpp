// The one libjpeg compress set-up behind every JPEG the program writes: the format writer and the web
// writer fill a job and differ only in what they put in it.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs::jpeg_detail {

// Bytes an application segment can carry after its length field.
inline constexpr size_t kMaxSegmentData = 65533;

struct Segment {
  int marker;  // JPEG_APP0 + n
  std::vector<uint8_t> data;
};

// Everything the encoder is told, checked and prepared before libjpeg runs. The file is JFIF 1.02:
// SOI, the JFIF segment with the density (unit 1 and the two values when given, unit 0 with 1 x 1
// otherwise), the APP14 segment libjpeg adds for CMYK, `segments` in order, the ICC profile in APP2
// chunks, then the image.
struct CompressJob {
  uint32_t width = 0, height = 0;
  int components = 3;  // 1, 3 or 4 interleaved 8-bit samples a pixel
  J_COLOR_SPACE space = JCS_RGB;
  int quality = 75;            // 1..100
  bool subsample_420 = false;  // 2 x 2 luma sampling; 4:4:4 otherwise
  bool progressive = false;    // four scans (three components only); sequential otherwise
  bool optimize = false;       // optimised Huffman tables; the standard ones otherwise
  std::optional<std::pair<uint16_t, uint16_t>> density;  // dots per inch
  std::span<const Segment> segments;
  std::span<const uint8_t> icc;     // empty: none; at most kMaxIccProfile bytes
  const uint8_t* pixels = nullptr;  // height rows of width * components bytes
  // When set, called with a row count before the rows above it are read; returns once they are there.
  std::function<void(uint32_t)> rows_needed;
  // When set instead of `pixels`: writes `count` rows from `first` on into a strip the encoder keeps;
  // false stops the encode, which then fails.
  std::function<bool(uint32_t first, uint32_t count, uint8_t* rows)> fill_rows;
};

// The whole file; EncodeFailed for a profile over kMaxIccProfile bytes or with libjpeg's message.
CodecResult<std::vector<uint8_t>> compress(const CompressJob& job);

// An APP1 XMP segment: the namespace signature, then the packet; EncodeFailed when it is too long.
CodecResult<Segment> xmp_segment(std::span<const uint8_t> packet);
CodecError app_segment_too_long(size_t len);

}  // namespace qv::codecs::jpeg_detail
