// Netpbm family (PBM, PGM, PPM, PAM, PFM) reader and writer, written by hand. Reached through
// decode_image / encode_image; the sample helpers are shared with tests and the fuzzer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

CodecResult<DecodedImage> decode_pnm(std::span<const uint8_t> data, const DecodeLimits& limits);
CodecResult<std::vector<uint8_t>> encode_pnm(const DecodedImage& image, ImageSampleType target_sample,
                                             ImageColorType target_color);

CodecResult<ImageSampleType> pnm_sample_type_for_maxval(uint32_t maxval);
// One byte per sample when maxval < 256, else two bytes big-endian.
CodecResult<std::vector<uint32_t>> read_pnm_binary_samples(std::span<const uint8_t> data, uint64_t count,
                                                           uint32_t maxval);
// Checks every sample against maxval and stretches it to the full range of the sample type.
CodecResult<DecodedImage> pnm_image_from_samples(uint32_t width, uint32_t height, ImageColorType color_type,
                                                 uint32_t maxval, std::span<const uint32_t> samples);

}  // namespace qv::codecs
