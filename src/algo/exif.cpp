// EXIF directory walking with every offset checked against the data.
#include "algo/exif.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/text.hpp"

namespace qv::algo {

namespace {

// `len` bytes at `off` lie inside the data (checked without overflow).
bool inside(const ExifData& d, uint64_t off, uint64_t len) {
  return off <= d.bytes.size() && len <= d.bytes.size() - off;
}

// Reads without a bounds check, as u32 does, so the caller must already have tested the bytes with
// inside().
uint16_t u16(const ExifData& d, uint64_t off) {
  const uint8_t* p = d.bytes.data() + off;
  return d.big_endian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// The bytes are widened to uint32_t first, since shifting a promoted int left by 24 could reach
// its sign bit.
uint32_t u32(const ExifData& d, uint64_t off) {
  const uint8_t* p = d.bytes.data() + off;
  return d.big_endian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                      : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

uint64_t type_size(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    case 1: case 2: case 6: case 7: return 1;
    default: return 0;
  }
}

// Where an entry's value lies: in its value field when it fits in 4 bytes, else at the stored offset.
std::optional<uint64_t> value_offset(const ExifData& d, uint64_t entry, uint16_t type, uint32_t count) {
  // Widened before multiplying: a count of 2^29 with 8-byte elements is 2^32 bytes, which 32 bits
  // would wrap to 0 and so pass as an in-entry value.
  const uint64_t size = uint64_t{count} * type_size(type);
  if (!inside(d, entry, 12)) return std::nullopt;
  // Two SHORTs make 4 bytes and lie at entry + 8; three make 6, so those four bytes hold an offset
  // from the start of d.bytes instead.
  const uint64_t off = size <= 4 ? entry + 8 : u32(d, entry + 8);
  if (!inside(d, off, size)) return std::nullopt;
  return off;
}

}  // namespace

std::optional<double> read_exif_number(const ExifData& d, uint64_t entry) {
  if (!inside(d, entry, 12)) return std::nullopt;
  const uint16_t type = u16(d, entry + 2);
  // A count of 0 is taken as 1 so that the bounds check covers the element the switch then reads;
  // with size 0, the 8 bytes of a rational would be read from the 4-byte value field unchecked.
  const auto off = value_offset(d, entry, type, std::max<uint32_t>(u32(d, entry + 4), 1));
  if (!off) return std::nullopt;
  switch (type) {
    case 3: return u16(d, *off);
    case 4: return u32(d, *off);
    case 5: {
      const uint32_t den = u32(d, *off + 4);
      if (den == 0) return std::nullopt;
      return static_cast<double>(u32(d, *off)) / den;
    }
    case 10: {
      // The stored bits are taken as signed, so 0xFFFFFFFE over 3 gives about -0.667; dividing as
      // double also keeps INT32_MIN / -1 in range.
      const auto num = static_cast<int32_t>(u32(d, *off)), den = static_cast<int32_t>(u32(d, *off + 4));
      if (den == 0) return std::nullopt;
      return static_cast<double>(num) / den;
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> read_exif_text(const ExifData& d, uint64_t entry) {
  if (!inside(d, entry, 12) || u16(d, entry + 2) != 2) return std::nullopt;
  const uint32_t count = u32(d, entry + 4);
  const auto off = value_offset(d, entry, 2, count);
  if (!off) return std::nullopt;
  std::string_view raw(reinterpret_cast<const char*>(d.bytes.data() + *off), count);
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  // Trimming repeats while NULs sit between the spaces of the padding, so a field of only spaces and
  // NULs reads as absent.
  std::string text = base::utf8_lossy(raw);
  // Each pass trims spaces, then NULs, and the loop ends once a pass removes nothing: "X \0 "
  // becomes "X ", then "X".
  for (;;) {
    const std::string_view t = base::trim_ascii_space(text);
    std::string_view u = t;
    while (!u.empty() && u.back() == '\0') u.remove_suffix(1);
    if (u.size() == text.size()) break;
    text = std::string(u);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

ExifInfo parse_exif_info(std::span<const uint8_t> bytes) {
  ExifInfo info;
  static constexpr uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  // Stored offsets count from the byte-order mark, so the header has to go before any of them is
  // used.
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), kPrefix, 6) == 0) bytes = bytes.subspan(6);
  if (bytes.size() < 4) return info;
  ExifData d{bytes, false};
  if (bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 0x2A && bytes[3] == 0) {
    d.big_endian = false;
  } else if (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 0x2A) {
    d.big_endian = true;
  } else {
    return info;
  }
  if (bytes.size() < 8) return info;
  std::vector<uint64_t> stack{u32(d, 4)}, visited;
  while (!stack.empty()) {
    const uint64_t o = stack.back();
    stack.pop_back();
    // Offsets come from the data and can point back at a directory already walked; this test ends
    // such loops. Offsets that fall outside the data count towards the nine too.
    if (std::find(visited.begin(), visited.end(), o) != visited.end() || visited.size() >= 9) continue;
    visited.push_back(o);
    if (!inside(d, o, 2)) continue;
    const uint16_t count = u16(d, o);
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t entry = o + 2 + 12 * k;
      if (!inside(d, entry, 8)) break;
      switch (u16(d, entry)) {
        case 0x010F: info.make = read_exif_text(d, entry); break;
        case 0x0110: info.model = read_exif_text(d, entry); break;
        case 0xA434: info.lens_model = read_exif_text(d, entry); break;
        case 0x829A: info.exposure_time = read_exif_number(d, entry); break;
        case 0x829D: info.f_number = read_exif_number(d, entry); break;
        case 0x8827: info.iso = read_exif_number(d, entry); break;
        case 0x920A: info.focal_length = read_exif_number(d, entry); break;
        case 0xA405: {
          const auto v = read_exif_number(d, entry);
          info.focal_length_35mm = v && *v > 0 ? v : std::nullopt;
          break;
        }
        case 0x8769:
          // Pushed rather than walked at once: the current directory finishes first, so the values
          // of the one pointed to overwrite its own.
          if (inside(d, entry + 8, 4)) stack.push_back(u32(d, entry + 8));
          break;
        default: break;
      }
    }
  }
  return info;
}

}  // namespace qv::algo
