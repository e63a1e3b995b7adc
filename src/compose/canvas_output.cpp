// sRGB encoding of linear composites and 8-bit canvas output.
#include "compose/canvas_output.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/fault.hpp"
#include "cms/convert.hpp"
#include "compose/preview.hpp"

namespace qv::compose {

// The linear branch also takes negative input, for which pow with a fractional exponent would give
// NaN. Input above 1 yields a result above 1.
float srgb_encode(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

std::span<const uint8_t> srgb_encoding_table() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(65536);
    for (size_t i = 0; i < t.size(); ++i) {
      // Adding 0.5 before the truncating cast rounds to nearest; the last entry reaches 255.5 and
      // is clamped to 255.
      const float v = 255.0f * srgb_encode(static_cast<float>(i) / 65535.0f) + 0.5f;
      t[i] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
    return t;
  }();
  return table;
}

compose::RgbaBuffer encode_linear_buffer(const CanvasOutputSettings& settings, compose::RgbaBuffer buffer) {
  if (!settings.linear_output) return buffer;
  for (size_t i = 0; i + 3 < buffer.pixels.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) {
      float x = buffer.pixels[i + c];
      // NaN is tested first because clamp would pass it through. Highlights above 1 survive here,
      // unlike in buffer_to_rgba8.
      x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 65504.0f);
      buffer.pixels[i + c] = srgb_encode(x);
    }
  return buffer;
}

size_t transform_rgba8_chunked(const cms::Transform& transform, std::span<uint8_t> pixels) {
  std::vector<uint8_t> scratch;
  size_t chunks = 0;
  for (size_t off = 0; off < pixels.size(); off += kDisplayChunkBytes) {
    // Cuts to whole pixels: 10 remaining bytes convert 8, and the last 2 stay as they are.
    const size_t len = std::min(kDisplayChunkBytes, pixels.size() - off) / 4 * 4;
    if (len == 0) break;
    // The source is copied because the converted bytes overwrite the same span.
    scratch.assign(pixels.begin() + static_cast<ptrdiff_t>(off),
                   pixels.begin() + static_cast<ptrdiff_t>(off + len));
    cms::convert_u8(transform, scratch, 4, pixels.subspan(off, len), 4, true);
    ++chunks;
  }
  return chunks;
}

std::vector<uint8_t> buffer_to_rgba8(const CanvasOutputSettings& settings,
                                     const compose::RgbaBuffer& buffer) {
  std::vector<uint8_t> out;
  if (settings.linear_output) {
    const size_t count = compose::checked_pixel_count(buffer.rect);
    // Zero filling leaves pixels that a short buffer lacks transparent black.
    out.assign(count * 4, 0);
    const std::span<const uint8_t> table = srgb_encoding_table();
    const size_t n = std::min(count, buffer.pixel_count());
    for (size_t p = 0; p < n; ++p) {
      const float* px = buffer.px(p);
      for (size_t c = 0; c < 3; ++c) {
        float x = px[c];
        x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
        // Rounds to the nearest entry: 0.5 gives index 32768, whose byte is 188.
        const auto index = static_cast<size_t>(x * 65535.0f + 0.5f);
        out[4 * p + c] = index < table.size() ? table[index] : 255;
      }
      float a = std::isnan(px[3]) ? 0.0f : std::clamp(px[3], 0.0f, 1.0f);
      // Alpha is coverage, not light, so it skips the curve: 0.5 becomes 128.
      out[4 * p + 3] = static_cast<uint8_t>(std::clamp(a * 255.0f + 0.5f, 0.0f, 255.0f));
    }
  } else {
    out = std::move(compose::rgba_to_rgba8(buffer).bytes);
  }
  // Runs last, since it converts bytes that are already encoded.
  if (settings.display_transform) transform_rgba8_chunked(*settings.display_transform, out);
  return out;
}

}  // namespace qv::compose
