// The value at a rank among non-negative floats, by their bits' digits from the top: the inpainting vote
// asks for one such rank of all target distances at every iteration, on the critical path between a
// search and the vote that needs it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::algo::detail {

// Among keys[0 .. n - 1], which agree in every bit above `shift + width`, the digit (bits shift ..
// shift + width - 1) of the key of rank k; k becomes its rank among the keys with that digit, and
// `size` their count. Two tables of counts take turns, so that a run of equal keys does not wait on
// the increment before it.
template <unsigned Shift, unsigned Width>
uint32_t rank_digit(const uint32_t* keys, size_t n, size_t& k, size_t& size) {
  constexpr uint32_t kSize = 1u << Width, kMask = kSize - 1;
  std::array<uint32_t, 2 * kSize> count{};
  size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    ++count[(keys[j] >> Shift) & kMask];
    ++count[kSize + ((keys[j + 1] >> Shift) & kMask)];
  }
  if (j < n) ++count[(keys[j] >> Shift) & kMask];
  // Whole blocks of 16 digits are passed over first, each by one sum the compiler makes with vectors.
  uint32_t at = 0;
  for (;; at += 16) {
    size_t block = 0;
    for (uint32_t d = at; d < at + 16; ++d) block += size_t(count[d]) + count[kSize + d];
    if (k < block) break;
    k -= block;
  }
  for (;; ++at) {
    const size_t here = size_t(count[at]) + count[kSize + at];
    if (k < here) {
      size = here;
      return at;
    }
    k -= here;
  }
}

// Moves the keys of keys[0 .. n - 1] whose digit is `digit` to the front of `out` (which may be `keys`),
// keeping no branch on the keys.
template <unsigned Shift, unsigned Width>
void keep_digit(const uint32_t* keys, size_t n, uint32_t digit, uint32_t* out) {
  constexpr uint32_t kMask = (1u << Width) - 1;
  size_t m = 0;
  for (size_t j = 0; j < n; ++j) {
    const uint32_t key = keys[j];
    out[m] = key;
    m += ((key >> Shift) & kMask) == digit;
  }
}

// The k-th smallest (from 0) of the floats whose bit patterns `bits` holds, all non-negative (a
// non-negative float orders as its bit pattern does), k < bits.size(). The patterns' top 11 bits below
// the sign (the exponent and three leading fraction bits) are counted to find the ones that hold rank
// k, then, when those are many, their next 11 bits; the few keys left are selected among. `bucket` is
// the scratch for the keys still in question.
inline float kth_smallest_nonnegative(std::span<const uint32_t> bits, size_t k,
                                      std::vector<uint32_t>& bucket) {
  size_t size = 0;
  const uint32_t top = rank_digit<20, 11>(bits.data(), bits.size(), k, size);
  // One spare place: keep_digit writes every key before it knows whether to keep it.
  if (bucket.size() < size + 1) bucket.resize(size + 1);
  keep_digit<20, 11>(bits.data(), bits.size(), top, bucket.data());
  constexpr size_t kFew = 48;
  if (size > kFew) {
    const size_t n = size;
    const uint32_t middle = rank_digit<9, 11>(bucket.data(), n, k, size);
    if (size < n) keep_digit<9, 11>(bucket.data(), n, middle, bucket.data());
  }
  const auto nth = bucket.begin() + std::ptrdiff_t(k);
  std::nth_element(bucket.begin(), nth, bucket.begin() + std::ptrdiff_t(size));
  return std::bit_cast<float>(*nth);
}

}  // namespace qv::algo::detail
