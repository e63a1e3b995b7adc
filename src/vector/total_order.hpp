// Sorting key for doubles in IEEE total order (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN), so
// sorts stay well defined when NaN sneaks in. The key itself lives in base, beside the float one the
// pixel modules use.
#pragma once

#include <cstdint>

#include "base/numeric.hpp"

namespace qv::vector {

inline int64_t total_order_key(double v) { return base::total_order_key(v); }

}  // namespace qv::vector
