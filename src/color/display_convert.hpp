// Display RGBA of stored pixels: one pixel's normalised samples to display RGBA and back, a pixel
// between two formats, region reads of a surface as float or packed 8-bit RGBA, and the conversion
// of a whole surface to another pixel format.
//
// Shared rules:
// - Display RGBA is four f32 (R, G, B, straight A), not clamped here. Packed RGBA8 is one 32-bit
//   word per pixel whose bytes in memory are R, G, B, A; each byte quantises as encode_samples does
//   for U8 (clamp to 0..1, x255, +0.5, truncate; NaN gives 0).
// - CMYK in either direction converts through the calling thread's display slot
//   (display_transform.hpp). Callers converting a CMYK document on several threads install its pair on
//   each; everything else is a pure function of the inputs.
// - Too few samples for a format, or a caller's buffer shorter than the region, is a programming error
//   raised as an internal fault ("index out of range").
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "raster/pixel_format.hpp"

namespace qv::raster {
struct Surface;
}

namespace qv::color {

using raster::PixelFormat;

// The normalised samples of one pixel: colour channels then alpha, at most five (CMYK with alpha).
struct PixelSamples {
  std::array<float, 5> values{};
  uint8_t count = 0;

  std::span<const float> span() const { return {values.data(), count}; }
  float operator[](size_t i) const { return values[i]; }
};

// Display RGBA of one pixel's samples (at least channel_count, plus one with alpha). Without alpha A
// is 1.
Rgba pixel_to_rgba(PixelFormat format, std::span<const float> samples);

// The samples_per_pixel values of `format` showing `rgba`: grey modes take the luma
// (0.299 R + 0.587 G) + 0.114 B unclamped, RGB-like modes R, G, B, CMYK rgb_to_cmyk, Lab
// srgb_to_lab normalised; A is appended unchanged when the format has alpha.
PixelSamples rgba_to_pixel(PixelFormat format, const Rgba& rgba);

// One pixel from `from` to `to`. Different modes go through display RGBA. The same mode copies the
// colour channels and carries alpha over (1 when the source has none; dropped when the target has
// none). Sample types play no part: values are normalised.
PixelSamples convert_pixel_values(PixelFormat from, PixelFormat to, std::span<const float> samples);

// Display RGBA of pixel (x, y).
Rgba pixel_rgba_at(const raster::Surface& surface, int32_t x, int32_t y);

// Display RGBA of every pixel of `rect`, row-major, pixel (x, y) at entry (y - y0) * W + (x - x0), four
// floats per entry. `out` must hold at least W x H entries; entries beyond are untouched.
void read_region_rgba(const raster::Surface& surface, const geom::Rect& rect, std::span<float> out);

// As read_region_rgba, packed to RGBA8 words.
void read_region_rgba8(const raster::Surface& surface, const geom::Rect& rect, std::span<uint32_t> out);

// A new surface of `to` showing the converted pixels: the default pixel converted, and exactly the
// source's tile keys, each tile converted pixel by pixel (not compacted, even where a converted tile
// equals the new default). Shares no tile with the source, which is left unchanged.
raster::Surface convert_surface_format(const raster::Surface& surface, PixelFormat to);

// Consecutive pixels of `samples_per_pixel` samples each, converted to display RGBA in `format`;
// samples after the last whole pixel are ignored.
std::vector<std::array<float, 4>> pixels_to_rgba(raster::PixelFormat format, std::span<const float> samples,
                                                 size_t samples_per_pixel);

}  // namespace qv::color
