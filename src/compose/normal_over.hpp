// Normal source-over of straight-alpha pixels onto a float row, the compositor's most common blend.
// The vector forms do the scalar formula's operations in its order on every lane, so every path
// gives the bits of composite(Normal, ...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raster/vector_level.hpp"

namespace qv::compose {

typedef float Lane4 __attribute__((vector_size(16)));

// One pixel: `s` (r, g, b, a) over the float pixel at `dp` at `opacity`.
inline void normal_over(float* dp, Lane4 s, float opacity) {
  const float as = opacity * s[3];
  if (!(s[3] > 0.0f) || !(as > 0.0f)) return;
  Lane4 d;
  std::memcpy(&d, dp, sizeof d);
  const float ab = d[3];
  const float ar = as + ab * (1.0f - as);
  if (!(ar > 0.0f)) {
    std::memset(dp, 0, sizeof d);
    return;
  }
  const float wb = ab * (1.0f - as);
  Lane4 r = (Lane4{as, as, as, as} * s + Lane4{wb, wb, wb, wb} * d) / Lane4{ar, ar, ar, ar};
  r[3] = ar;
  std::memcpy(dp, &r, sizeof r);
}

// decode_u8 of every byte value, so table reads give the same bits as the surface readers.
const std::array<float, 256>& u8_table();

using raster::best_vector_level;
using raster::VectorLevel;

// `n` RGBA8 pixels (decoded as q / 255) over `n` float pixels at `opacity`, on the widest vector unit
// the processor has, or at most `level` (tests run every level the processor has).
void normal_over_rgba8(float* dst, const uint8_t* src, size_t n, float opacity,
                       VectorLevel level = VectorLevel::Avx512);

// The same, one pixel at a time; the reference the vector path is tested against.
void normal_over_rgba8_scalar(float* dst, const uint8_t* src, size_t n, float opacity);

// `n` RGBA8 pixels over transparency written to `dst`, whose old values are never read: the bits of
// normal_over_rgba8 over zeroed pixels, for the first layer of a stack. The scalar form is the reference.
void normal_first_rgba8(float* dst, const uint8_t* src, size_t n, float opacity,
                        VectorLevel level = VectorLevel::Avx512);
void normal_first_rgba8_scalar(float* dst, const uint8_t* src, size_t n, float opacity);

// Copies `n` floats with stores that bypass the caches (plain stores at unaligned ends), for results
// far larger than the caches that nothing reads back soon: the lines are not read from memory before
// they are written. stream_fence orders the streamed stores before what the thread does next (before
// another thread may read them); call it once after a batch of copies.
void stream_floats(float* dst, const float* src, size_t n);
void stream_fence();

}  // namespace qv::compose
