// The value at a rank among non-negative floats, by their top bits first: the inpainting vote asks
// for one such rank of all target distances at every iteration, on the critical path between a
// search and the vote that needs it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace qv::algo::detail {

// The k-th smallest (from 0) of the floats whose bit patterns `bits` holds, all non-negative (a
// non-negative float orders as its bit pattern does), k < bits.size(). A count of the patterns' top 11
// bits (the exponent and two leading fraction bits, below the sign) finds the bucket that holds rank k
// in one pass; only that bucket's values are then selected among, in `bucket`.
inline float kth_smallest_nonnegative(const std::vector<uint32_t>& bits, size_t k,
                                      std::vector<uint32_t>& bucket) {
  std::array<uint32_t, 2048> count{};
  for (const uint32_t b : bits) ++count[(b >> 20) & 2047];
  size_t below = 0, at = 0;
  while (below + count[at] <= k) below += count[at++];
  bucket.clear();
  for (const uint32_t b : bits)
    if (((b >> 20) & 2047) == at) bucket.push_back(b);
  const auto nth = bucket.begin() + std::ptrdiff_t(k - below);
  std::nth_element(bucket.begin(), nth, bucket.end());
  return std::bit_cast<float>(*nth);
}

}  // namespace qv::algo::detail
