// Lossless JPEG (SOF3, Huffman, predictors 1..7, point transform) as camera raw files use it: one
// interleaved scan, every component at 1x1 sampling, 2- to 16-bit samples, up to four components.
// Everything else is refused with its own text, so an unsupported file reads apart from a damaged one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "raw/error.hpp"

namespace qv::raw {

struct LjpegFrame {
  uint64_t width = 0, height = 0, components = 0;
  uint8_t precision = 0;
  std::vector<uint16_t> samples;  // ((y * width) + x) * components + c
};

struct LjpegHuffmanTable {
  std::vector<uint16_t> lookup;  // 8192: length * 256 + value for codes of up to 13 bits
  std::vector<int32_t> fast;     // 8192: difference << 8 | bits consumed, when code and extra bits fit 13
  std::vector<uint8_t> values;
  std::array<int64_t, 17> valptr{};
  std::array<int32_t, 17> maxcode{};
  std::array<int32_t, 17> mincode{};
};

struct LjpegScan {
  std::vector<LjpegHuffmanTable> tables;  // one per frame component
  std::span<const uint8_t> data;          // the entropy-coded bytes after SOS
  uint64_t width = 0, height = 0, components = 0;
  uint8_t precision = 0;
  uint64_t restart_interval = 0;
  uint8_t predictor = 1;
  uint8_t point_transform = 0;
};

base::expected<LjpegScan, CameraRawError> parse_ljpeg_headers(std::span<const uint8_t> bytes);
// max_samples bounds width x height x components before anything is allocated.
base::expected<LjpegFrame, CameraRawError> decode_lossless_jpeg(std::span<const uint8_t> bytes, uint64_t max_samples);

}  // namespace qv::raw
