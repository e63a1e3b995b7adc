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

// Planar rows: a row of `n` pixels held as four planes of floats (red, green, blue, alpha), each
// `stride` floats after the one before, so that a vector holds one channel of 16 (or 8) pixels. The
// stack composite builds its rows this way: the alpha steps then run once per pixel rather than on
// every lane of it, the divide fills all its lanes with colour, and the bytes of a layer split into
// channels with shifts instead of a widening per pixel. The same operations in the same order as
// normal_over on every pixel, so the bits of the interleaved rows; the scalar forms are the references.
void normal_over_rgba8_planar(float* planes, size_t stride, const uint8_t* src, size_t n, float opacity,
                              VectorLevel level = VectorLevel::Avx512);
void normal_over_rgba8_planar_scalar(float* planes, size_t stride, const uint8_t* src, size_t n, float opacity);
// The first layer of a planar row, over transparency: the planes' old values are never read.
void normal_first_rgba8_planar(float* planes, size_t stride, const uint8_t* src, size_t n, float opacity,
                               VectorLevel level = VectorLevel::Avx512);
void normal_first_rgba8_planar_scalar(float* planes, size_t stride, const uint8_t* src, size_t n, float opacity);
// One pixel `s` (a layer's default pixel, where it has no tile) over every pixel of a planar row.
void normal_over_planar_pixel(float* planes, size_t stride, Lane4 s, size_t n, float opacity);

// A planar row written to `dst` as `n` interleaved RGBA pixels with stores that bypass the caches where
// `dst` allows (see stream_floats; call stream_fence after a batch). The scalar form interleaves with
// plain stores, the reference for the bits.
void stream_planes(float* dst, const float* planes, size_t stride, size_t n, VectorLevel level = VectorLevel::Avx512);
void interleave_planes_scalar(float* dst, const float* planes, size_t stride, size_t n);

// Copies `n` floats with stores that bypass the caches (plain stores at unaligned ends), for results
// far larger than the caches that nothing reads back soon: the lines are not read from memory before
// they are written. stream_fence orders the streamed stores before what the thread does next (before
// another thread may read them); call it once after a batch of copies.
void stream_floats(float* dst, const float* src, size_t n);
void stream_fence();

}  // namespace qv::compose
