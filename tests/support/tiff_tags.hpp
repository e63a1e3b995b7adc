// Reading one entry of a TIFF file that our own encoder wrote: little-endian, one directory.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::test {

// The Compression entry (tag 259) of the file's first directory; 0 when the bytes hold none.
inline uint16_t tiff_compression_of(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 8) return 0;
  uint32_t ifd = 0;
  std::memcpy(&ifd, bytes.data() + 4, 4);
  if (uint64_t{ifd} + 2 > bytes.size()) return 0;
  uint16_t entries = 0, compression = 0;
  std::memcpy(&entries, bytes.data() + ifd, 2);
  for (uint16_t e = 0; e < entries && uint64_t{ifd} + 2 + 12 * (uint64_t{e} + 1) <= bytes.size(); ++e) {
    uint16_t t = 0;
    std::memcpy(&t, bytes.data() + ifd + 2 + 12 * e, 2);
    if (t == 259) std::memcpy(&compression, bytes.data() + ifd + 2 + 12 * e + 8, 2);
  }
  return compression;
}

}  // namespace qv::test
