// OpenEXR reading and writing (the OpenEXR library underneath, single-threaded, in memory). Reached
// through decode_image / encode_image; the channel lookup and the error texts are shared here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

// The file holds colour premultiplied by alpha; the decoded image holds straight alpha. Colour under a
// zero alpha is kept as stored.
CodecResult<DecodedImage> decode_openexr(std::span<const uint8_t> data, const DecodeLimits& limits);
// `compression` is the file's compression code (0 none .. 9 DWAB); colour is written premultiplied.
CodecResult<std::vector<uint8_t>> encode_openexr(const DecodedImage& image, ImageSampleType target_sample,
                                                 ImageColorType target_color, uint8_t compression);

// Index of the first name whose text after its last '.' equals `letter` exactly.
std::optional<size_t> find_openexr_channel(std::span<const std::string> names, std::string_view letter);

// What the OpenEXR component's failures read as.
enum class OpenExrErrorKind : uint8_t { Cancelled, NotSupported, Invalid, Io };
std::string openexr_error_text(OpenExrErrorKind kind, std::string_view component_text);

}  // namespace qv::codecs
