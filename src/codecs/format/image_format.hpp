// The flat image formats the codecs know, and their two printed names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::codecs {

enum class ImageFormat : uint8_t {
  Png = 0,
  Jpeg,
  Tiff,
  WebP,
  Gif,
  Bmp,
  Tga,
  Ico,
  Pnm,
  Qoi,
  OpenExr,
  Hdr,
  Avif,
};

inline constexpr int kImageFormatCount = 13;

// Name used in codec error texts ("Pnm: malformed data: ...").
std::string_view short_name(ImageFormat format);
// Name used in import and export notes ("Netpbm").
std::string_view display_name(ImageFormat format);
// Lower-case extensions accepted for the format, in catalogue order.
std::span<const std::string_view> format_extensions(ImageFormat format);

}  // namespace qv::codecs
