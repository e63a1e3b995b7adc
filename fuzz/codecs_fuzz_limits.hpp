// Decode limits for the codec fuzz targets. By default they are small enough that no input can make
// a target allocate gigabytes; with QV_FUZZ_REAL_LIMITS=1 in the environment the targets run with
// the product's own defaults, so that a reader reserving memory its data cannot fill shows up under
// libFuzzer's -rss_limit_mb / -malloc_limit_mb.
#pragma once

#include <cstdlib>
#include <cstring>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs::fuzz {

inline DecodeLimits decode_limits() {
  static const DecodeLimits limits = [] {
    const char* real = std::getenv("QV_FUZZ_REAL_LIMITS");
    if (real != nullptr && std::strcmp(real, "1") == 0) return DecodeLimits{};
    DecodeLimits l;
    l.max_pixels = uint64_t{1} << 22;
    l.max_alloc = uint64_t{64} << 20;
    l.max_width = 1 << 14;
    l.max_height = 1 << 14;
    return l;
  }();
  return limits;
}

}  // namespace qv::codecs::fuzz
