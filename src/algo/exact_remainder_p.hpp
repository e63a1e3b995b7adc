// z mod d by multiplication: a 64-bit division is among the slowest instructions, and the patch search
// takes two remainders by the same few divisors for every target it visits.
#pragma once

#include <cstdint>

#include "base/fault.hpp"

namespace qv::algo::detail {

// With 128 fraction bits the fixed-point inverse ceil(2^128 / d) gives the exact remainder of every
// 64-bit z for every divisor d >= 2: the wrapped product inverse x z is the fraction of z / d, and that
// fraction times d has the remainder as its integer part.
class ExactRemainder {
 public:
  explicit ExactRemainder(uint64_t d) : d_(d) {
    QV_ASSERT(d >= 2, "ExactRemainder: the divisor must be at least 2");
#if defined(__SIZEOF_INT128__)
    inverse_ = ~static_cast<unsigned __int128>(0) / d + 1;
#endif
  }
  uint64_t operator()(uint64_t z) const {
#if defined(__SIZEOF_INT128__)
    using u128 = unsigned __int128;
    const u128 frac = inverse_ * z;
    const auto lo = static_cast<uint64_t>(frac), hi = static_cast<uint64_t>(frac >> 64);
    const u128 low_part = static_cast<u128>(lo) * d_;
    return static_cast<uint64_t>((static_cast<u128>(hi) * d_ + (low_part >> 64)) >> 64);
#else
    return z % d_;
#endif
  }

 private:
  uint64_t d_;
#if defined(__SIZEOF_INT128__)
  unsigned __int128 inverse_ = 0;
#endif
};

}  // namespace qv::algo::detail
