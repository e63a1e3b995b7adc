// Per-channel byte tables over runs of 8-bit RGBA pixels that share one alpha: the lookup behind
// results that depend only on a channel's byte and its pixel's alpha (a solid colour composited at one
// coverage, for one).
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/vector_level.hpp"

namespace qv::raster {

// Rewrites the leading pixels of `px` (`count` RGBA8 pixels) whose alpha byte is `alpha`: colour byte
// v of channel k (0..2) becomes row[4 * v + k] and the alpha byte becomes row[3]; `row` is the 256 x 4
// byte table of that alpha. Stops at the first pixel of another alpha and returns how many pixels it
// rewrote. Runs on the widest vector unit the processor has, or at most `level`.
size_t lookup_rgb_run(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row,
                      VectorLevel level = VectorLevel::Avx512);

// The same, one pixel at a time: the reference the vector forms are tested against.
size_t lookup_rgb_run_scalar(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row);

}  // namespace qv::raster
