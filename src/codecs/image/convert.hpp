// Layout conversions of decoded images and the sample-level helpers they share with the export planner
// and the readers. Colour formulas here are plain, not colour-managed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

// IEEE 754 binary16 <-> binary32; float to half rounds to nearest, ties to even, NaNs stay NaN
// (quieted). These use the processor's conversion instructions when it has them; the scalar
// routines give bit-identical results and serve where it has not.
float half_to_float(uint16_t bits);
uint16_t float_to_half(float value);
float half_to_float_scalar(uint16_t bits);
uint16_t float_to_half_scalar(float value);

// A copy of the image in the requested layout. Never fails.
DecodedImage convert_image(const DecodedImage& image, ImageColorType color_type, ImageSampleType sample_type);

// The image itself when it already has the layout, otherwise a converted copy kept in `storage`.
// Writers use it so that an image in the target layout is never copied.
const DecodedImage& in_layout(const DecodedImage& image, ImageColorType color_type, ImageSampleType sample_type,
                              DecodedImage& storage);

// All samples in storage order as normalised values (U8/255, U16/65535, F16 widened, F32 as stored).
std::vector<float> samples_to_f32(const DecodedImage& image);
// One sample; `index` counts every channel of every pixel and must be below the sample count.
float sample_at(const DecodedImage& image, uint64_t index);
// Stored little-endian bytes of normalised values; integer types clamp to 0..1 and map NaN to 0.
std::vector<uint8_t> samples_from_f32(std::span<const float> values, ImageSampleType sample_type);

CodecResult<DecodedImage> decoded_image_from_f32_samples(uint32_t width, uint32_t height,
                                                         ImageColorType color_type,
                                                         ImageSampleType sample_type,
                                                         std::span<const float> values);

DecodedImage with_icc_profile(DecodedImage image, std::vector<uint8_t> profile);
ImageMetadata clone_image_metadata(const ImageMetadata& metadata);

}  // namespace qv::codecs
