// Decode limits small enough that a fuzzer input cannot make a target allocate gigabytes.
#pragma once

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs::fuzz {

inline DecodeLimits small_limits() {
  DecodeLimits l;
  l.max_pixels = uint64_t{1} << 22;
  l.max_alloc = uint64_t{64} << 20;
  l.max_width = 1 << 14;
  l.max_height = 1 << 14;
  return l;
}

}  // namespace qv::codecs::fuzz
