// Hashes used across the system: SipHash-1-3 (fingerprints), FNV-1a (small keys) and BLAKE3
// (content addresses).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::base {

// SipHash-1-3 with the given 128-bit key, over a stream of bytes. How the stream is split into writes
// does not change the hash.
class SipHasher13 {
public:
  explicit SipHasher13(uint64_t k0 = 0, uint64_t k1 = 0);
  void write(const void* data, size_t len);
  // Little-endian, as eight bytes. Inline so that a loop feeding words from elsewhere (a walk over a
  // map) runs the rounds beside its own loads, with the state of a local hasher in registers.
  void write_u64(uint64_t v) {
    // The word closes the open one and leaves as many bytes open as there were: its top `shift` bits,
    // none when no word was open (shifted in two steps, as a shift by 64 is undefined). One path, so
    // that it is small enough to be inlined.
    length_ += 8;
    const unsigned shift = 8 * static_cast<unsigned>(ntail_);
    compress(tail_ | v << shift);
    tail_ = (v >> 1) >> (63 - shift);
  }
  uint64_t finish() const;

private:
  static constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  static void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  // One message word through the compression round.
  void compress(uint64_t m) {
    v3_ ^= m;
    round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;  // the open word's bytes, the first in the low byte
  size_t ntail_ = 0;   // how many, 0..7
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
