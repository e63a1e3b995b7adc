#include "base/hash.hpp"

#include <blake3.h>

#include <bit>
#include <cstring>

namespace qv::base {
namespace {

uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

}  // namespace

SipHasher13::SipHasher13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

// Bytes are gathered into little-endian words: first the bytes that complete a word an earlier write
// left open, then whole words loaded straight from the input, then the rest kept for the next write. The
// words are the ones a byte at a time would form, so the hash does not depend on how a stream is split.
void SipHasher13::write(const void* data, size_t len) {
  auto* p = static_cast<const uint8_t*>(data);
  length_ += len;
  if (ntail_) {
    for (; len && ntail_ < 8; --len) tail_ |= uint64_t{*p++} << (8 * ntail_++);
    if (ntail_ < 8) return;
    compress(tail_);
    tail_ = 0;
    ntail_ = 0;
  }
  // The state is kept in locals over the loop: the input is bytes, which may alias the members, so
  // the compiler would otherwise store and reload the state around every word.
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  for (; len >= 8; p += 8, len -= 8) {
    const uint64_t m = load_le64(p);
    v3 ^= m;
    round(v0, v1, v2, v3);
    v0 ^= m;
  }
  v0_ = v0, v1_ = v1, v2_ = v2, v3_ = v3;
  for (size_t i = 0; i < len; ++i) tail_ |= uint64_t{p[i]} << (8 * i);
  ntail_ = len;
}

uint64_t SipHasher13::finish() const {
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  uint64_t b = (length_ << 56) | tail_;
  v3 ^= b;
  round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t siphash13(std::span<const uint8_t> bytes, uint64_t k0, uint64_t k1) {
  SipHasher13 h(k0, k1);
  h.write(bytes.data(), bytes.size());
  return h.finish();
}

uint64_t fnv1a64(std::span<const uint8_t> bytes, uint64_t seed) {
  uint64_t h = seed;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

Blake3Digest blake3(std::span<const uint8_t> bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  Blake3Digest out;
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

}  // namespace qv::base
