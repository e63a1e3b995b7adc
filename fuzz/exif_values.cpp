// EXIF entry readers over any block: the first bytes choose the byte order, type, count and value
// position; the readers answer or decline, never reading outside the block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "algo/exif_values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 11) return 0;
  uint16_t type = 0;
  uint32_t count = 0, pos = 0;
  std::memcpy(&type, data + 1, 2);
  std::memcpy(&count, data + 3, 4);
  std::memcpy(&pos, data + 7, 4);
  const qv::algo::ExifReader reader{{data + 11, size - 11}, (data[0] & 1) != 0};
  if (auto text = qv::algo::exif_ascii_value(reader, type, count, pos); text && text->empty()) __builtin_trap();
  (void)qv::algo::exif_rational_value(reader, type, count, pos);
  (void)qv::algo::exif_rational_value(reader, static_cast<uint16_t>(type % 13), count, pos % (size + 8));
  return 0;
}
