// Byte-level TIFF helpers that need no decoder: the camera raw sniff and packed grey expansion.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "codecs/tiff/tiff.hpp"

namespace qv::codecs {

// Checks the byte-order mark, then walks the directories from the offset stored at byte 4 and
// answers yes at the first raw marker: tag 262 holding 32803 or 34892, or tag 50706 with whatever
// value. Reads are checked against the length first, so truncated data ends in false, not an
// error.
bool is_camera_raw_tiff(std::span<const uint8_t> data) {
  const uint64_t len = data.size();
  if (len < 4) return false;
  const bool le = data[0] == 0x49 && data[1] == 0x49 && data[2] == 0x2A && data[3] == 0;
  const bool be = data[0] == 0x4D && data[1] == 0x4D && data[2] == 0 && data[3] == 0x2A;
  if (!le && !be) return false;
  if (len >= 11 && data[8] == 'C' && data[9] == 'R' && data[10] == 2) return true;
  if (len < 8) return false;
  auto u16 = [&](uint64_t at) -> uint32_t {
    return le ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 : uint32_t(data[at]) << 8 | data[at + 1];
  };
  auto u32 = [&](uint64_t at) -> uint32_t {
    return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  std::vector<uint32_t> stack{u32(4)};
  int visited = 0;
  // Offsets may point back to a directory already seen; the cap of 16 visits is what ends such a
  // loop.
  while (!stack.empty() && visited < 16) {
    const uint64_t o = stack.back();
    stack.pop_back();
    ++visited;
    if (o + 2 > len) continue;
    const uint32_t n = u16(o);
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t e = o + 2 + 12 * uint64_t{i};
      // Only the first 8 of an entry's 12 bytes are required here. The value field is checked per
      // type below, so a last entry cut off after a 2-byte value still counts.
      if (e + 8 > len) break;
      const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
      if (tag == 262) {
        std::optional<uint32_t> v;
        if (type == 3 && e + 10 <= len) v = u16(e + 8);
        else if ((type == 4 || type == 13) && e + 12 <= len) v = u32(e + 8);
        if (v == 32803u || v == 34892u) return true;
      } else if (tag == 50706) {
        return true;
      } else if (tag == 330) {
        if (count == 1) {
          if ((type == 4 || type == 13) && e + 12 <= len) stack.push_back(u32(e + 8));
          else if (type == 3 && e + 10 <= len) stack.push_back(u16(e + 8));
        } else {
          const uint64_t p = e + 12 <= len ? u32(e + 8) : 0;
          for (uint32_t j = 0; j < std::min<uint32_t>(count, 8); ++j)
            if (p + 4 * j + 4 <= len) stack.push_back(u32(p + 4 * j));
        }
      }
    }
    // The link to the next directory follows the entries: at offset 8 with 3 entries it sits at 8
    // + 2 + 36 = 46. Zero ends the chain.
    const uint64_t next = o + 2 + 12 * uint64_t{n};
    if (next + 4 <= len)
      if (const uint32_t off = u32(next); off != 0) stack.push_back(off);
  }
  return false;
}

CodecResult<std::vector<uint8_t>> expand_packed_gray(std::span<const uint8_t> packed, uint32_t width,
                                                     uint32_t height, uint32_t bits) {
  if (bits != 1 && bits != 2 && bits != 4)
    return base::unexpected(CodecError::unsupported(ImageFormat::Tiff, std::to_string(bits) + "-bit gray"));
  const uint64_t row = (uint64_t{width} * bits + 7) / 8;
  // Counts the whole rows present; surplus bytes are accepted. A zero width makes row 0, hence the
  // guarded divisor.
  if (packed.size() / std::max<uint64_t>(row, 1) < height && row != 0)
    return base::unexpected(CodecError::malformed(ImageFormat::Tiff, "short bilevel data"));
  const uint32_t max = (1u << bits) - 1;
  std::vector<uint8_t> out(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = packed.data() + y * row;
    uint8_t* dst = out.data() + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint64_t bit = uint64_t{x} * bits;
      // Samples are packed from the high bit down. With 2 bits and x = 5, bit is 10, so byte 1 is
      // shifted right by 4; a sample of 2 becomes 2 * 255 / 3 = 170.
      const uint32_t v = (src[bit / 8] >> (8 - bits - bit % 8)) & max;
      dst[x] = uint8_t(v * 255 / max);
    }
  }
  return out;
}

}  // namespace qv::codecs
