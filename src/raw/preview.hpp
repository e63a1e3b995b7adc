// The largest JPEG preview a camera stored in its raw file, for files whose raw data is not decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace qv::raw {

struct EmbeddedPreview {
  std::span<const uint8_t> bytes;  // a slice of the file: the whole JPEG stream from its start of image
  uint32_t width = 0, height = 0;  // from the stream's first baseline, extended or progressive frame header
};

std::optional<EmbeddedPreview> find_embedded_preview(std::span<const uint8_t> file);
std::optional<std::pair<uint32_t, uint32_t>> jpeg_frame_size(std::span<const uint8_t> bytes);

}  // namespace qv::raw
