// Hashes used across the system: SipHash-1-3 (fingerprints), FNV-1a (small keys) and BLAKE3
// (content addresses).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::base {

// SipHash-1-3 with the given 128-bit key, over a stream of bytes.
class SipHasher13 {
public:
  explicit SipHasher13(uint64_t k0 = 0, uint64_t k1 = 0);
  void write(const void* data, size_t len);
  void write_u64(uint64_t v);  // little-endian, as eight bytes
  uint64_t finish() const;

private:
  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;
  size_t ntail_ = 0;
  uint64_t length_ = 0;
};

uint64_t siphash13(std::span<const uint8_t> bytes, uint64_t k0 = 0, uint64_t k1 = 0);

uint64_t fnv1a64(std::span<const uint8_t> bytes, uint64_t seed = 0xcbf29ce484222325ull);

using Blake3Digest = std::array<uint8_t, 32>;
Blake3Digest blake3(std::span<const uint8_t> bytes);
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace qv::base
