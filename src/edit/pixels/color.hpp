// Solid colours as stored samples: a straight RGBA colour encoded as the normalised channel values of a
// colour mode, and one stored sample read back as a float. Fills, bucket fills and other painting
// commands hold their colour as display RGBA and write it into surfaces of any mode through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "raster/pixel_format.hpp"

namespace qv::cms {
class Transform;
}

namespace qv::edit {

// Writes the colour channels of `mode` for (r, g, b) into `out`, then `a` when `include_alpha`, and
// returns the count written: grey modes 1 (the luma), RGB-like modes 3 (unclamped), CMYK 4 (through
// the calling thread's display transform, else the default transforms, else the fixed formula), Lab 3
// (L/100, (a+128)/255, (b+128)/255). A mode number outside the eight modes encodes as RGB. `out` must
// hold channel_count(mode) + include_alpha values (an internal fault otherwise).
size_t encode_color_for_mode(bool include_alpha, raster::ColorMode mode, float r, float g, float b, float a,
                             std::span<float> out);

// Normalised value of sample `index` of stored bytes: U8 / 255, U16 (little-endian) / 65535, F32 as
// stored. An index beyond the bytes is an internal fault.
float sample_to_f32(std::span<const uint8_t> bytes, raster::SampleType type, size_t index);

// One colour through a compiled transform without building pixel buffers: the lookup form clamps its
// inputs and interpolates its table (tetrahedral for three and four inputs), the shaper form runs its
// curves and matrix, and both end in the output curves read on a fourth-root scale.
void transform_one(const cms::Transform& transform, std::span<const float> in, std::span<float> out);

}  // namespace qv::edit
