// Sorting key for doubles in IEEE total order (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN), so
// sorts stay well defined when NaN sneaks in.
#pragma once

#include <cstdint>
#include <cstring>

namespace qv::vector {

inline int64_t total_order_key(double v) {
  int64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

}  // namespace qv::vector
