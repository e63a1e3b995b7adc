// Growing and shrinking coverage (0..1 per pixel, row by row) by a radius with a one-pixel anti-aliased
// rim, through the exact Euclidean distance to the nearest covered pixel. Selection modifiers and the
// stroke edit run on these.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::algo {

// max(old, clamp(radius + 1 - d, 0, 1)) with d the exact distance to the nearest pixel of coverage at
// least 0.5 inside the buffer (none: d is infinite). A radius that is not positive (or NaN) returns the
// coverage unchanged. Rows run on the task pool; the result does not depend on it.
std::vector<float> expand_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);
// 1 - expand_mask(1 - coverage, radius).
std::vector<float> contract_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);

}  // namespace qv::algo
