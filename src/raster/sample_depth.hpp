// Changing the sample type of stored pixels without touching their colour: every sample is rescaled
// on its own (never through display colour), so CMYK, Lab and every other mode keep their values and
// 8 -> 16 -> 8 bits gives the same bytes back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/pixel_format.hpp"
#include "raster/surface.hpp"

namespace qv::raster {

// `count` samples stored as `from` to `to`: each output sample is exactly what encoding the decoded
// input sample gives (encode_run of decode_run), through integer paths where they agree with it.
// `in` and `out` must not overlap.
void convert_sample_run(SampleType from, SampleType to, const uint8_t* in, uint8_t* out, size_t count);

// A new surface with the same mode, alpha flag and tile keys whose samples are those of `surface`
// converted to `to` (the default pixel too). Each distinct tile is converted once and its result is
// shared by every key that shared the source, so a canvas of one repeated tile stays one tile. The
// same sample type gives an unchanged copy.
Surface convert_sample_type(const Surface& surface, SampleType to);

// The new memory convert_sample_type takes: one converted tile per distinct source tile.
uint64_t convert_sample_type_bytes(const Surface& surface, SampleType to);

}  // namespace qv::raster
