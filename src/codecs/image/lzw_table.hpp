// The string table of an LZW compressor (TIFF and GIF writers): (prefix code, next byte) -> code.
// Entries carry a generation stamp, so emptying the dictionary at a clear code costs nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::codecs {

class LzwTable {
 public:
  LzwTable() : keys_(kSize), codes_(kSize), stamps_(kSize, 0) {}
  void reset() { ++gen_; }
  int find(uint32_t key) const {
    for (uint32_t i = hash(key);; i = (i + 1) & (kSize - 1)) {
      if (stamps_[i] != gen_) return -1;
      if (keys_[i] == key) return codes_[i];
    }
  }
  void add(uint32_t key, uint16_t code) {
    uint32_t i = hash(key);
    while (stamps_[i] == gen_) i = (i + 1) & (kSize - 1);
    keys_[i] = key;
    codes_[i] = code;
    stamps_[i] = gen_;
  }

 private:
  static constexpr uint32_t kSize = 16384;  // four times the 12-bit code space keeps probes short
  static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> 18; }
  std::vector<uint32_t> keys_;
  std::vector<uint16_t> codes_;
  std::vector<uint32_t> stamps_;
  uint32_t gen_ = 1;
};

}  // namespace qv::codecs
