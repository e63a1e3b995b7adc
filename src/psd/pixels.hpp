// The merged image of a PSD file as 8-bit RGBA for display and import, and the sample conversion of
// one plane to 8 bits that the importer also uses.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "psd/records.hpp"

namespace qv::psd {

struct Rgba8Image {
  std::vector<uint8_t> pixels;  // red, green, blue, alpha; rows top to bottom
  uint32_t width = 0;
  uint32_t height = 0;
};

// The most pixels `merged_to_rgba8` converts: 4 GiB of output. Larger merged images are refused before
// anything is decoded or allocated (a 1-bit 131072 x 131072 image packs into 2 GiB but would unpack
// into 64 GiB of RGBA).
inline constexpr uint64_t kMaxRgbaPixels = 1073741824;

// The colour planes of a merged image that the mode has (one, three for RGB, four for CMYK), as 8-bit
// samples of the same pixels, to RGBA: indexed samples through the palette (the colour mode data), CMYK
// through its black plane, one plane as grey. Alpha is 255 where `alpha` is empty. `out` holds 4 bytes a
// pixel and every plane as many pixels.
void planes_to_rgba8(PsdColorModeKind kind, std::span<const uint8_t> palette,
                     std::span<const std::span<const uint8_t>> colour, std::span<const uint8_t> alpha,
                     std::span<uint8_t> out);

// The colour planes a mode's merged image converts from: 1, 3 for RGB, 4 for CMYK; 0 for other modes.
uint32_t merged_colour_planes(PsdColorModeKind kind);

// Bitmap, grayscale, indexed, RGB, CMYK and duotone files; other modes are `Unsupported`.
PsdResult<Rgba8Image> merged_to_rgba8(const PsdFile& file);
// One plane of samples at 1, 8, 16 or 32 bits to one byte per pixel.
PsdResult<std::vector<uint8_t>> plane_to_u8(std::span<const uint8_t> plane, uint16_t depth, uint32_t width,
                                            uint32_t height);
// The 8-bit samples of plane `index` of decoded merged data.
PsdResult<std::vector<uint8_t>> merged_alpha_plane(std::span<const uint8_t> decoded, uint64_t index,
                                                   const ChannelLayout& layout);
// Width x height bytes of 0 or 1; each row starts on a whole byte, the leftmost pixel in the top bit.
std::vector<uint8_t> unpack_bits(std::span<const uint8_t> bytes, uint32_t width, uint32_t height);

}  // namespace qv::psd
