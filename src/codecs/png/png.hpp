// PNG reading (libspng underneath) and writing (libpng's chunk writer, with our own Adam7 interlacer
// and multi-threaded IDAT compressor). Reached through decode_image / encode_image, except
// encode_indexed_png, which save-for-web and flat export call directly.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/image/codec.hpp"

namespace qv::codecs {

CodecResult<DecodedImage> decode_png(std::span<const uint8_t> data, const DecodeLimits& limits);
CodecResult<std::vector<uint8_t>> encode_png(const DecodedImage& image, ImageSampleType target_sample,
                                             ImageColorType target_color, const EncodeOptions& options);
CodecResult<std::vector<uint8_t>> encode_indexed_png(uint32_t width, uint32_t height,
                                                     std::span<const uint8_t> indices,
                                                     std::span<const std::array<uint8_t, 3>> palette,
                                                     bool has_transparency, uint8_t transparent_index);

// Frame count of an animated PNG from its acTL chunk (plus the default image when it is not a frame),
// found by walking the chunks before the first IDAT; nothing for a still PNG.
std::optional<uint64_t> png_animation_frame_count(std::span<const uint8_t> data);

// --- Multi-threaded IDAT compression -------------------------------------------------------------

struct RowChunk {
  uint32_t first_row = 0;
  uint32_t end_row = 0;
};

struct CompressedChunk {
  uint32_t chunk_index = 0;
  std::vector<uint8_t> deflate_bytes;
  uint32_t adler32 = 0;
  uint64_t filtered_len = 0;
};

// Bands of rows for `threads` workers: about four bands per worker.
std::vector<RowChunk> png_row_chunks(uint32_t height, uint32_t threads);
// Filters one row against `prev` (nullptr for the image's first row) with the minimum-sum-of-
// absolute-differences heuristic; writes the filter type byte then the filtered row into `out`.
void png_filter_row(const uint8_t* row, const uint8_t* prev, size_t row_bytes, uint32_t bytes_per_pixel,
                    uint8_t* out);
uint32_t adler32_combine_png(uint32_t a, uint32_t b, uint64_t len_b);

// The bands of one picture's IDAT, compressed by whoever asks: a band can be taken as soon as its rows
// are final, while later rows are still being made, and finish() compresses the rest on the pool and
// joins them. The stream is the same whichever thread compressed which band. `pixels` must stay alive
// and unchanged, row by row once given as done, until finish() returns.
class PngBands {
 public:
  PngBands(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t bytes_per_pixel, int level,
           uint32_t processor_count);
  // Compresses the next band when every one of its rows lies below `rows_done`; false when the next
  // band is not ready or none is left.
  bool compress_next(uint32_t rows_done);
  // One complete zlib stream, or nothing when any band failed.
  std::optional<std::vector<uint8_t>> finish(std::array<uint8_t, 2> zlib_header);

 private:
  void compress(uint32_t band);
  std::span<const uint8_t> pixels_;
  uint32_t height_, bpp_;
  size_t row_bytes_;
  int level_;
  uint32_t threads_;
  std::vector<RowChunk> chunks_;
  std::vector<std::optional<CompressedChunk>> done_;
  std::atomic<uint32_t> next_{0};
  std::atomic<bool> failed_{false};
};

// Whether encode_indexed_png compresses a picture of this many pixels in bands.
bool indexed_png_in_bands(uint64_t pixels);
// encode_indexed_png with its IDAT bands already under way in `bands` (made over `indices`).
CodecResult<std::vector<uint8_t>> encode_indexed_png(uint32_t width, uint32_t height,
                                                     std::span<const uint8_t> indices,
                                                     std::span<const std::array<uint8_t, 3>> palette,
                                                     bool has_transparency, uint8_t transparent_index,
                                                     PngBands& bands);

// One complete zlib stream of the filtered rows, or nothing when any band failed (the caller then
// uses the single-threaded writer). `pixels` rows are unpadded with 16-bit samples big-endian.
std::optional<std::vector<uint8_t>> compress_png_parallel(std::span<const uint8_t> pixels, uint32_t width,
                                                          uint32_t height, uint32_t bytes_per_pixel,
                                                          int level, std::array<uint8_t, 2> zlib_header,
                                                          uint32_t processor_count);

}  // namespace qv::codecs
