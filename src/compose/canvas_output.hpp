// The last steps of the canvas's CPU path: encoding a linear-light composite with the sRGB curve and
// turning a float composite into 8-bit RGBA, optionally through the monitor's colour transform.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cms/transform.hpp"
#include "compose/records.hpp"

namespace qv::compose {

struct CanvasOutputSettings {
  std::shared_ptr<const cms::Transform> display_transform;  // composite RGB -> monitor; null: none
  bool linear_output = false;  // the composite is linear light and is encoded for display
};

// The most bytes converted through the display transform at once (the scratch copy's size).
inline constexpr size_t kDisplayChunkBytes = size_t{4} << 20;

// srgb(x): 12.92 x up to 0.0031308, else 1.055 x^(1/2.4) - 0.055.
float srgb_encode(float linear);
// 65536 entries, entry i = trunc(255 x srgb(i / 65535) + 0.5); built once.
std::span<const uint8_t> srgb_encoding_table();

// With linear output on, a copy whose R, G, B are srgb(clamp(x, 0, 65504)); otherwise the buffer itself.
compose::RgbaBuffer encode_linear_buffer(const CanvasOutputSettings& settings, compose::RgbaBuffer buffer);

// The rectangle's pixels as RGBA bytes: through the sRGB table with linear output, else rounded; then,
// with a display transform, converted in chunks of at most kDisplayChunkBytes.
std::vector<uint8_t> buffer_to_rgba8(const CanvasOutputSettings& settings, const compose::RgbaBuffer& buffer);

// The display transform's pass alone: converts `pixels` (RGBA bytes) in place, chunk by chunk, and
// returns the number of chunks.
size_t transform_rgba8_chunked(const cms::Transform& transform, std::span<uint8_t> pixels);

}  // namespace qv::compose
