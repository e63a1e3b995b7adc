// Whole-row bands handed to the task pool by raw decoding and development.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

#include "raw/ifd_samples.hpp"

namespace qv::raw {

// Calls body(y) for every row below `height`, in bands of raw_rows_per_band(width) rows, one band
// per task; each row is visited once, by one task.
template <class Body>
void for_row_bands(uint64_t height, uint64_t width, Body body) {
  const uint64_t band = raw_rows_per_band(width);
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, (height + band - 1) / band, 1),
                    [&](const tbb::blocked_range<uint64_t>& r) {
                      for (uint64_t b = r.begin(); b != r.end(); ++b)
                        for (uint64_t y = b * band; y < std::min(height, (b + 1) * band); ++y) body(y);
                    });
}

}  // namespace qv::raw
