/*
 * Turns the value of one TIFF directory entry into text or a double. The caller supplies the
 * entry's already decoded type and count and the position of its value field; value_start either
 * stays at that position or follows the offset stored there. The value functions then check the
 * final position against the block before reading, because value_start checks only the offset
 * field itself. Each call works from its arguments alone, so the two functions can be called in
 * any order.
 */
#include "algo/exif_values.hpp"

#include <array>
#include <string_view>

#include "base/text.hpp"

namespace qv::algo {

namespace {

// Sizes of TIFF types 1..12.
constexpr std::array<uint64_t, 12> kTypeSize{1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

bool inside(const ExifReader& r, uint64_t pos, uint64_t len) {
  const uint64_t size = r.data.size();
  return pos <= size && len <= size - pos;
}

// Reads four bytes unchecked; callers test them with inside() first.
uint32_t read_u32(const ExifReader& r, uint64_t pos) {
  const uint8_t* p = r.data.data() + pos;
  return r.little_endian ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                         : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
}

uint16_t read_u16(const ExifReader& r, uint64_t pos) {
  const uint8_t* p = r.data.data() + pos;
  return static_cast<uint16_t>(r.little_endian ? p[0] | p[1] << 8 : p[1] | p[0] << 8);
}

// Where the value starts: through the entry's offset when it does not fit the entry's four bytes.
std::optional<uint64_t> value_start(const ExifReader& r, uint64_t value_pos, bool through_offset) {
  if (!through_offset) return value_pos;
  if (!inside(r, value_pos, 4)) return std::nullopt;
  return read_u32(r, value_pos);
}

}  // namespace

std::optional<std::string> exif_ascii_value(const ExifReader& reader, uint16_t type, uint32_t count,
                                            uint64_t value_pos) {
  if (type != 2) return std::nullopt;
  // ASCII elements are one byte each, so count is the size: 4 bytes stay in the entry, 5 go
  // through the offset.
  const auto start = value_start(reader, value_pos, count > 4);
  if (!start || !inside(reader, *start, count)) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(reader.data.data() + *start), count);
  // The view below points into this string, so it has to stay alive and unchanged until the result
  // is copied out.
  const std::string text = base::utf8_lossy(bytes);
  // Trailing NULs, then white space; repeated so padding of blanks and NULs alone reads as nothing.
  std::string_view view = text;
  // Starting one above the size makes the first pass run; the loop ends when a pass removes
  // nothing.
  for (size_t before = view.size() + 1; view.size() != before;) {
    before = view.size();
    while (!view.empty() && view.back() == '\0') view.remove_suffix(1);
    view = base::trim_unicode_space(view);
  }
  if (view.empty()) return std::nullopt;
  return std::string(view);
}

std::optional<double> exif_rational_value(const ExifReader& reader, uint16_t type, uint32_t count,
                                          uint64_t value_pos) {
  // Also keeps type - 1 inside the twelve sizes.
  if (type < 1 || type > 12) return std::nullopt;
  // count x size in 64 bits: a count near 2^32 must not wrap into a small in-entry value.
  const uint64_t bytes = uint64_t{count} * kTypeSize[type - 1];
  const auto start = value_start(reader, value_pos, bytes >= 5);
  if (!start) return std::nullopt;
  const uint64_t at = *start;
  switch (type) {
    case 3:
      if (!inside(reader, at, 2)) return std::nullopt;
      return static_cast<double>(read_u16(reader, at));
    case 4:
      if (!inside(reader, at, 4)) return std::nullopt;
      return static_cast<double>(read_u32(reader, at));
    case 5: {
      if (!inside(reader, at, 8)) return std::nullopt;
      const uint32_t num = read_u32(reader, at), den = read_u32(reader, at + 4);
      if (den == 0) return std::nullopt;
      return static_cast<double>(num) / static_cast<double>(den);
    }
    case 10: {
      if (!inside(reader, at, 8)) return std::nullopt;
      const auto num = static_cast<int32_t>(read_u32(reader, at));
      const auto den = static_cast<int32_t>(read_u32(reader, at + 4));
      if (den == 0) return std::nullopt;
      return static_cast<double>(num) / static_cast<double>(den);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace qv::algo
