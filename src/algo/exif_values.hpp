// Values of single EXIF directory entries, read by the TIFF rules: a value of more than four bytes
// lies at the 32-bit offset its entry holds, a shorter one in the entry itself. Offsets and lengths
// come from the file, so every read is checked against the block in 64-bit arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qv::algo {

struct ExifReader {
  std::span<const uint8_t> data;
  bool little_endian = true;  // "II"; "MM" is big-endian
};

// Type 2 (ASCII) only: the bytes decoded as UTF-8 (bad sequences as U+FFFD), trailing NULs removed and
// white space trimmed; nothing when empty or outside the block.
std::optional<std::string> exif_ascii_value(const ExifReader& reader, uint16_t type, uint32_t count,
                                            uint64_t value_pos);

// The first element of a SHORT, LONG, RATIONAL or SRATIONAL entry; nothing for other types, a zero
// denominator or bytes outside the block.
std::optional<double> exif_rational_value(const ExifReader& reader, uint16_t type, uint32_t count,
                                          uint64_t value_pos);

}  // namespace qv::algo
