// The picture the canvas shows while the channel view is not the plain composite: colour channels
// hidden, alpha channels or the quick mask shown, a layer mask viewed alone or over the composite. It
// is made for a rectangle of the document sampled every `step` pixels (nearest sample, the top-left
// pixel of each step × step cell), as packed 8-bit RGBA words with red in the lowest byte and
// premultiplied alpha, row by row from the top. An opaque picture replaces the composite; one with
// transparent pixels is an overlay over it. The row workers fill one output row each on the pool.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/uninit_buffer.hpp"
#include "color/color.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface.hpp"
#include "vector/coverage.hpp"

namespace qv::ui {

// The largest picture the view makes (64 Mpx of output, a 1 GiB working buffer): a larger request is
// refused before anything is allocated.
inline constexpr uint64_t kMaxChannelViewPixels = uint64_t{1} << 26;

// The picture's words are left unset until the rows are written (every one is): a fresh 64 MiB picture
// costs no zero fill on the calling thread, and its pages are first touched by the workers.
using ChannelViewPixels = std::vector<uint32_t, base::UninitAllocator<uint32_t>>;

struct ChannelViewImage {
  geom::Rect rect;  // the document pixels covered: the request clipped to the document
  uint32_t step = 1;
  uint32_t width = 0, height = 0;  // ceil(rect width / step) × ceil(rect height / step)
  ChannelViewPixels pixels;        // width × height premultiplied RGBA8 words
};

// The output size of `rect` at `step` (0 counts as 1): ceil(w / step) × ceil(h / step).
std::array<uint32_t, 2> channel_view_size(const geom::Rect& rect, uint32_t step);

// What the canvas shows for `view` over `rect` at `step` (0 counts as 1), the rectangle first clipped to
// the document: nothing when the plain composite is right (or nothing of the rectangle lies on the
// document, or every colour channel is hidden with no alpha channel shown); an error when the picture
// would pass kMaxChannelViewPixels or the memory the system can give. `color_display`: a single
// visible colour channel shows in its colour instead of grey.
base::expected<std::optional<ChannelViewImage>, std::string> channel_view_image(
    const doc::Document& document, const engine::ChannelViewState& view, const geom::Rect& rect, uint32_t step,
    bool color_display);

// One sample in 0…1 of channel 0 of `surface` per output pixel of `rect` at `step`, row by row.
std::vector<float> channel_samples(const raster::Surface& surface, const geom::Rect& rect, uint32_t step);

// The composite of `rect` at `step` flattened over white (c' = a c + 1 − a, alpha 1), four floats per
// output pixel, each taken at the top-left pixel of its cell. Below kPointwiseCompositeStep each output
// row composites its document row; from it on, each sample is composited alone (same pixels).
inline constexpr uint32_t kPointwiseCompositeStep = 256;
std::vector<float> composite_over_white(const doc::Document& document, const geom::Rect& rect, uint32_t step);

// A value in 0…1 as a byte: clamped, × 255, + 0.5, truncated (NaN gives 0).
uint8_t channel_view_byte(float v);

// Output row r of the grey view of a single-channel surface: the sample v at (x0 + k step, y0 + r step)
// becomes (g, g, g, 255), g = channel_view_byte(v).
void channel_gray_rows(const raster::Surface& surface, int32_t x0, int32_t y0, uint32_t step, uint32_t r,
                       std::span<uint32_t> row);
// Output row r of a mask's overlay: a = (1 − clamp(v)) × 0.5, the pixel (red a, green a, blue a, a) as
// bytes; pure red shows hidden areas at half strength and revealed ones not at all.
void mask_overlay_rows(const raster::Surface& mask, int32_t x0, int32_t y0, uint32_t step, color::Rgb colour,
                       uint32_t r, std::span<uint32_t> row);

// Display colours (straight RGBA) as the view of `format` (the document's mode with Bitmap and Duotone
// as Grayscale, Indexed and Multichannel as RGB) shows them with colour channels hidden: one visible
// channel i alone gives the grey of its value (1 − value in CMYK) unless `color_display`; otherwise the
// hidden channels are zeroed (Lab's a and b to their neutral 0.5) and the colour converted back, alpha
// 1. `hidden`: a flag per colour channel, missing ones visible; `visible`: the visible channels'
// indices.
void apply_channel_visibility(std::span<std::array<float, 4>> colours, raster::PixelFormat format, size_t n,
                              std::span<const bool> hidden, std::span<const size_t> visible, bool color_display);

// The format the view splits the composite in: the document's sample type with alpha, its mode with
// Bitmap and Duotone as Grayscale, Indexed and Multichannel as RGB.
raster::PixelFormat channel_view_format(const doc::Document& document);

// The tint of an overlay over RGBA pixels: for each pixel t = clamp(curve(clamp(mask, 0, 1)) × opacity, 0,
// 1) and the pixel becomes pixel × (1 − t) + (r, g, b, 1) × t on all four components, with (r, g, b)
// the colour in display RGB. Pixels past the mask's length are left alone.
using OverlayCurve = float (*)(float);
void tint_pixels_by_mask(std::span<std::array<float, 4>> pixels, std::span<const float> mask, const color::Color& colour,
                         float opacity, OverlayCurve curve);
// The curves of the two overlays: a spot channel or one whose colour shows selected areas keeps its
// value; one whose colour shows masked areas is 1 − value.
float channel_overlay_curve_selected(float v);
float channel_overlay_curve_masked(float v);
OverlayCurve channel_overlay_curve(bool spot, doc::ChannelIndicates indicates);
// The quick mask's: 1 − value, so the red shows where the mask is empty.
float quick_mask_overlay_curve(float v);

}  // namespace qv::ui
