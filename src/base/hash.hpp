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

// One SplitMix64 step: z advanced by the golden-ratio increment and mixed by the finaliser. A generator
// whose state advances by the increment on each draw returns splitmix64 of its state before the draw.
constexpr uint64_t splitmix64(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

using Blake3Digest = std::array<uint8_t, 32>;
Blake3Digest blake3(std::span<const uint8_t> bytes);
std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace qv::base
