// Per-pixel walks commands run over whole images, each appending straight into the caller's buffer: the
// ink channels of a Duotone image, the colours a web palette is built from, an image with a spot
// channel merged in, and composited rows as samples of a pixel format.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "color/color.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"
#include "raster/pixel_format.hpp"

namespace qv::edit {

struct InkChannel {
  std::string name;
  color::Color color;  // the ink colour in RGB, alpha 1
  std::vector<float> samples;
};

// Ink density 1 - grey (clamped) through the ink's curve (points in stored order), clamped to 0..1.
float duotone_ink_sample(std::span<const doc::CurvePoint> curve, float grey);
std::vector<InkChannel> duotone_ink_channels(std::span<const doc::DuotoneInk> inks,
                                             std::span<const float> grey);

// The colour each pixel of `region` (document pixels inside the buffer's rectangle) contributes to a
// palette: with transparency on, alpha below 0.5 is transparent black and the rest opaque (over the
// matte when one is set); with it off, everything over the matte (white when none). Pixels of the
// region outside the buffer read as transparent.
void palette_sample_colors(bool transparency, const std::optional<std::array<float, 3>>& matte,
                           const compose::RgbaBuffer& pixels, const geom::Rect& region,
                           std::vector<std::array<float, 4>>& out);

// Each pixel mixed towards the ink colour c x (s + (1 - s) x p) by its spot coverage, then converted to
// `format`'s samples. Pixels without a spot sample keep coverage 0.
void merge_spot_samples(const compose::RgbaBuffer& composite, std::span<const float> spot,
                        const std::array<float, 3>& spot_color, float solidity, raster::PixelFormat format,
                        std::vector<float>& out);

// The region's pixels, row by row, as samples of `format`.
void rgba_rows_to_samples(const compose::RgbaBuffer& pixels, const geom::Rect& region,
                          raster::PixelFormat format, std::vector<float>& out);

}  // namespace qv::edit
