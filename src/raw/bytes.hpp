// The one checked view of a file's bytes that the TIFF, lossless JPEG and preview readers read through:
// every position is 64-bit, every range is tested against the length before a byte is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/numeric.hpp"

namespace qv::raw {

struct ByteView {
  std::span<const uint8_t> bytes;
  bool little_endian = true;

  uint64_t size() const { return bytes.size(); }
  bool holds(uint64_t off, uint64_t len) const { return base::range_within(off, len, bytes.size()); }
  // The bytes [off, off + len) or nothing when they leave the view.
  std::optional<std::span<const uint8_t>> slice(uint64_t off, uint64_t len) const {
    if (!holds(off, len)) return std::nullopt;
    return bytes.subspan(static_cast<size_t>(off), static_cast<size_t>(len));
  }
  std::optional<uint8_t> u8(uint64_t off) const {
    if (!holds(off, 1)) return std::nullopt;
    return bytes[static_cast<size_t>(off)];
  }
  std::optional<uint16_t> u16(uint64_t off) const {
    if (!holds(off, 2)) return std::nullopt;
    const uint8_t* p = bytes.data() + off;
    return little_endian ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  std::optional<uint32_t> u32(uint64_t off) const {
    if (!holds(off, 4)) return std::nullopt;
    const uint8_t* p = bytes.data() + off;
    return little_endian ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                         : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  }
  std::optional<uint64_t> u64(uint64_t off) const {
    auto a = u32(off), b = u32(off + 4 < off ? off : off + 4);
    if (!a || !b || off + 4 < off) return std::nullopt;
    return little_endian ? uint64_t{*b} << 32 | *a : uint64_t{*a} << 32 | *b;
  }
};

// Big-endian reads of a plain span, for the stores whose byte order is fixed whatever the file's.
inline std::optional<uint32_t> be_u32(std::span<const uint8_t> b, uint64_t off) {
  return ByteView{b, false}.u32(off);
}
inline std::optional<uint16_t> be_u16(std::span<const uint8_t> b, uint64_t off) {
  return ByteView{b, false}.u16(off);
}

}  // namespace qv::raw
