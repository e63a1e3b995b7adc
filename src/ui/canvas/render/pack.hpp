// Pixels of a composite packed for the GPU canvas's tile textures: straight-alpha RGBA floats in,
// premultiplied texels out, as four bytes or as four half floats. Large runs spread over the task pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qv::ui {

enum class CanvasFormat : uint8_t { Rgba8Unorm = 0, Rgba16Float = 1 };

inline constexpr size_t canvas_bytes_per_pixel(CanvasFormat f) { return f == CanvasFormat::Rgba16Float ? 8 : 4; }
// "Rgba8Unorm", "Rgba16Float".
std::string_view canvas_format_name(CanvasFormat format);

// Runs up to this many pixels pack on the calling thread (a 512 × 512 region).
inline constexpr size_t kPackSerialPixels = 262144;

// Packs `pixels` (four floats a pixel, straight alpha) into `out`, resized to the pixel count × bytes
// per pixel. Rgba8Unorm: a = clamp(alpha), colour bytes floor(clamp(c) × a × 255 + 0.5). Rgba16Float:
// colours max(c, 0) × a without an upper clamp (values above 1 survive), halves rounded to nearest,
// saturating at 65504. A NaN alpha or colour packs as 0.
void pack_canvas_pixels(CanvasFormat format, std::span<const float> pixels, std::vector<uint8_t>& out);

// The binary16 the Rgba16Float texels hold: NaN as 0, beyond ±65504 held at ±65504.
uint16_t canvas_half(float value);

}  // namespace qv::ui
