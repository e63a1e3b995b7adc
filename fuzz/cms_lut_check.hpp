// What every LUT reader promises about a table it returns; a broken promise aborts the fuzz run.
#pragma once

#include <cmath>
#include <cstdlib>

#include "cms/lut_file.hpp"

namespace qv::cms {

inline void check_lut_invariants(const LutResult<Lut3d>& r) {
  if (!r) {
    if (r.error().message.empty()) std::abort();
    return;
  }
  const uint64_t n = r->size;
  if (n < kLutMinSize || n > kLutMaxSize || r->data.size() != n * n * n * 3) std::abort();
  for (const float v : r->data)
    if (!std::isfinite(v)) std::abort();
}

}  // namespace qv::cms
