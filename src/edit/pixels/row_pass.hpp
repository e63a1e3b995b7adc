// Image passes cut into bands of whole rows that run in parallel and join in band order: reduced RGB
// copies of a layer or of the composite for the segmentation commands (never holding more than one
// full-resolution band per task), and banded palette quantisation for the web export.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "algo/segment/rgb_image.hpp"
#include "base/expected.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

// The segmentation image type and its flattening and reduction are algo's.
using algo::box_downsample_rgb;
using algo::flatten_on_gray_rgb;
using algo::RgbImage;

// The region of a layer surface (its default pixel where it has no tiles) or of the document composite,
// flattened on grey, reduced by an integer step s (0 and 1: full resolution). With s >= 2 the region is
// read in bands of about 64 source rows. A region whose buffers cannot be represented fails.
base::expected<RgbImage, engine::CommandError> read_layer_region_rgb(const raster::Surface& surface,
                                                                     const geom::Rect& region, uint32_t s);
base::expected<RgbImage, engine::CommandError> read_composite_region_rgb(const doc::Document& document,
                                                                         const geom::Rect& region,
                                                                         uint32_t s);

// The kernel the web export maps rows with: `pixels` (RGBA, count = its size / 4, whole rows of `width`)
// whose first row is `first_row` of the image; one index per pixel.
using QuantizeRows =
    std::function<std::vector<uint8_t>(std::span<const float> pixels, uint32_t width, uint32_t first_row)>;

// Runs `quantize` on bands of 64 rows in parallel, each told its absolute first row, and joins the
// indices. For dithers that depend only on a pixel's absolute position (none, pattern, noise); error
// diffusion carries error between rows and needs one call. A kernel that returns the wrong count is an
// internal fault.
std::vector<uint8_t> quantize_in_bands(std::span<const float> pixels, uint32_t width,
                                       const QuantizeRows& quantize);

}  // namespace qv::edit
