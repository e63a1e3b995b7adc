// Colours stored outside descriptors in PSD files: the fixed colour record (a 16-bit space id and four
// 16-bit components) and the per-channel display records of the channel display image resources
// (1077, versioned, and the older 1007 without a version).
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "color/color.hpp"
#include "doc/document.hpp"

namespace qv::io {

inline constexpr uint16_t kPsdResourceDisplayInfo = 1077;
inline constexpr uint16_t kPsdResourceDisplayInfoOld = 1007;
inline constexpr size_t kPsdDisplayRecordSize = 14;

// One colour record, components already in native byte order, as display RGB (alpha 1, fourth
// component 0). Space ids: 2 CMYK (0 is full ink), 7 Lab (L in hundredths of a percent, a and b signed
// hundredths), 8 grey (0 is white); every other id, RGB among them, reads c1..c3 as RGB.
color::Color psd_color_to_color(uint16_t space, uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4);

// Resource 1077 for these channels, in order: version 1, then one RGB record per channel.
std::vector<uint8_t> write_display_info(std::span<const doc::Channel> channels);

// Applies consecutive 14-byte records to the channels in order; a short tail is ignored, as are records
// beyond the last channel. Returns how many were applied. This is the whole payload of resource 1007.
size_t read_display_info_records(std::span<const uint8_t> bytes, std::span<doc::Channel> channels);

// Resource 1077: the same records after its 4-byte version. A payload shorter than the version applies
// nothing.
size_t read_display_info(std::span<const uint8_t> bytes, std::span<doc::Channel> channels);

// Components on the 0…255 scale as 0…1, clamped.
std::array<float, 3> rgb255_to_unit(double r, double g, double b);

}  // namespace qv::io
