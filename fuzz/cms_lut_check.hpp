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
  // Titles are shown to users: readers never let a control character through.
  for (size_t i = 0; i < r->title.size(); ++i) {
    const auto b = uint8_t(r->title[i]);
    if (b < 0x20 || b == 0x7F) std::abort();
    if (b == 0xC2 && i + 1 < r->title.size() && uint8_t(r->title[i + 1]) >= 0x80 &&
        uint8_t(r->title[i + 1]) <= 0x9F)
      std::abort();
  }
  const uint64_t n = r->size;
  if (n < kLutMinSize || n > kLutMaxSize || r->data.size() != n * n * n * 3) std::abort();
  for (const float v : r->data)
    if (!std::isfinite(v)) std::abort();
}

}  // namespace qv::cms
