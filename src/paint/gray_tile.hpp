// Grey bitmaps of 16-bit samples (sampled brush tips), the pyramid a tip is sampled from, and the base64
// text their samples travel in inside JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::paint {

// width x height samples, row by row from the top; 0 leaves no paint, 65535 full paint. Only a valid
// tile (both sides above 0, exactly width x height samples) is ever used.
struct GrayTile {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint16_t> data;
  bool valid() const { return width > 0 && height > 0 && data.size() == uint64_t{width} * height; }
  friend bool operator==(const GrayTile&, const GrayTile&) = default;
};

// Each value rounded to the nearest 16-bit level after clamping to 0..1. A count other than
// width x height is an internal fault ("GrayTile size mismatch").
GrayTile gray_tile_from_f32(uint32_t width, uint32_t height, std::span<const float> values);

struct TipLevel {
  uint64_t width = 0, height = 0;
  std::vector<float> values;
};
// Level 0 is the tile in 0..1; each further level halves the sides (rounding up) by averaging the texels
// it covers, down to 1 x 1.
using TipMipChain = std::vector<TipLevel>;
TipMipChain build_tip_mipmaps(const GrayTile& tile);

// Standard base64 with "=" padding, no line breaks: the text tile samples travel in inside JSON.
std::string base64_encode(std::span<const uint8_t> bytes);
// The inverse: white space anywhere is ignored; otherwise the text must be whole groups of four
// characters of that alphabet, "=" only as the padding of the last group. Nothing on any other text.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace qv::paint
