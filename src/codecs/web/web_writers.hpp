// Byte-exact writers for pixels already prepared by the caller (save for web, frame export): palette
// GIF, animated GIF, WBMP and JPEG with the web options. They take plain buffers, bypass the format
// catalogue and encode_image, and return the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

using RgbTriple = std::array<uint8_t, 3>;
using RowsNeeded = std::function<void(uint32_t rows)>;

struct GifFrame {
  std::vector<uint8_t> indices;  // width x height palette indices of the whole canvas
  std::vector<RgbTriple> palette;
  bool transparent = false;
  uint8_t transparent_index = 0;
  uint16_t delay = 0;  // hundredths of a second
};

// GIF variable-length-code LZW, codes packed least significant bit first. The minimum code size is
// clamped to 2..8. Deterministic for a given input.
std::vector<uint8_t> gif_lzw_encode(std::span<const uint8_t> indices, uint8_t min_code_size);

CodecResult<std::vector<uint8_t>> encode_indexed_gif(uint32_t width, uint32_t height, std::span<const uint8_t> indices,
                                                     std::span<const RgbTriple> palette, bool transparent,
                                                     uint8_t transparent_index, bool interlaced);
CodecResult<std::vector<uint8_t>> encode_animated_gif(uint32_t width, uint32_t height, std::span<const GifFrame> frames,
                                                      bool looping);
// One byte per pixel in; non-zero is white.
CodecResult<std::vector<uint8_t>> encode_wbmp(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);
// `rows_needed`, when given, is called with a row count before the encoder reads the rows above it and
// returns once they are in `rgb`: the caller may fill the rows while the encoder runs.
CodecResult<std::vector<uint8_t>> encode_web_jpeg(uint32_t width, uint32_t height, std::span<const uint8_t> rgb,
                                                  uint8_t quality, bool progressive, bool optimized,
                                                  std::optional<std::span<const uint8_t>> icc_profile,
                                                  std::optional<float> resolution,
                                                  std::optional<std::span<const uint8_t>> xmp,
                                                  const RowsNeeded& rows_needed = {});

}  // namespace qv::codecs
