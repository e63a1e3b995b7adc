// Per-channel byte tables over runs of 8-bit RGBA pixels that share one alpha: the lookup behind
// results that depend only on a channel's byte and its pixel's alpha (a solid colour composited at one
// coverage, for one).
#pragma once

#include <array>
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

// A table row rebuilt from arithmetic: channel k's byte v becomes
//   base[k] + ((((v << 8) * slope[k]) >> 16) + offset[k]) >> 8, plus bit (v & 7) of carry[k][v >> 3].
// Rows of a value composited at one coverage are a rounded straight line, which this reproduces with
// one carry bit where rounding and float noise step off the line; on processors without byte permutes
// that runs several times faster than gathering each byte from the table. `fitted` is false when no
// such form gives every byte of the row. Bit k of `carried` is set when channel k has carry bits: the
// lookup skips the carries of the other channels, and of the whole row when it is zero.
struct AffineByteRow {
  bool fitted = false;
  uint8_t carried = 0;
  std::array<uint16_t, 3> slope{};
  std::array<uint8_t, 3> offset{};
  std::array<uint8_t, 3> base{};
  std::array<std::array<uint8_t, 32>, 3> carry{};
};

// The arithmetic form of `row` (256 x 4 bytes as above, colour channels 0..2), checked against every
// byte of it; a channel takes a form without carries where the slope search finds one.
AffineByteRow fit_affine_row(const uint8_t* row);

// lookup_rgb_run with the row's arithmetic form at hand: where the processor has AVX2 but no byte
// permutes and `fit` is fitted, the row is computed instead of gathered. Same bytes either way.
size_t lookup_rgb_run(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row, const AffineByteRow& fit,
                      VectorLevel level = VectorLevel::Avx512);

// Whether lookup_rgb_run would use a fitted row at `level` on this processor: callers skip fitting
// where it would not be used.
bool affine_rows_pay(VectorLevel level = VectorLevel::Avx512);

// The same, one pixel at a time: the reference the vector forms are tested against.
size_t lookup_rgb_run_scalar(uint8_t* px, size_t count, uint8_t alpha, const uint8_t* row);

}  // namespace qv::raster
