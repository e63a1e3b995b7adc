// What each flat format can store, detection by file name and by content, and the layout a format
// will hold for a given source image. Everything here is a pure function of its arguments.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/format/image_format.hpp"
#include "codecs/image/decoded_image.hpp"

namespace qv::codecs {

struct FormatCapabilities {
  // First entries are the fallbacks of choose_target_layout.
  std::vector<ImageSampleType> sample_types;
  std::vector<ImageColorType> color_types;
  bool readable = false;
  bool writable = false;
  bool alpha = false;
  bool icc = false;
  bool exif = false;
  bool xmp = false;
  bool dpi = false;
  bool text = false;
  bool animation = false;
  bool lossy = false;
};

const FormatCapabilities& format_capabilities(ImageFormat format);

// `name` may be a bare extension, a file name or a path ('/', '\' and '.' all separate).
std::optional<ImageFormat> detect_format_from_extension(std::string_view name);
// Reads at most the first 64 bytes and, for TGA, the last 18. Never fails.
std::optional<ImageFormat> detect_format_from_bytes(std::span<const uint8_t> data);

// (sample type, colour type) the format will store for a source of the given layout.
std::pair<ImageSampleType, ImageColorType> choose_target_layout(ImageSampleType sample, ImageColorType color,
                                                                 ImageFormat format);

// Largest width and height the format's writer accepts, when it has one.
std::optional<uint32_t> format_size_maximum(ImageFormat format);

}  // namespace qv::codecs
