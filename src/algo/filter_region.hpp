// What every filter kernel reads and the sampling and blurring routines the kernels share.
//
// A kernel is a pure function from a padded source raster to the samples of one output tile. The tile
// driver reads the source with the margin the filter needs, calls the kernel on the pool, and writes the
// result back; kernels never see the selection, progress or cancellation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/uninit_buffer.hpp"
#include "geom/geom.hpp"
#include "raster/box_blur.hpp"
#include "raster/pixel_format.hpp"
#include "raster/pixel_region.hpp"

namespace qv::algo {

// What a sample taken outside the edge rectangle yields.
enum class EdgeMode : uint8_t {
  Transparent = 0,  // every channel 0
  Clamp = 1,        // the nearest pixel inside
  Wrap = 2,         // periodic repetition (a side below 2 pixels counts as 1)
};

// Normalised f32 samples of `rect`: row-major, channels interleaved (colour channels in the mode's
// order, then alpha), straight alpha; 8/16-bit data as 0..1, float data unclamped.
using SourceRegion = raster::PixelRegion;

// One per filter run, shared by every tile. Geometric kernels measure centres, radii and edges against
// `bounds`: the selection's content bounds, or the canvas.
struct FilterContext {
  geom::Rect bounds;
  raster::ColorMode mode = raster::ColorMode::Rgb;
  bool has_alpha = false;
};

// Samples per pixel for a mode and alpha flag (Bitmap/Grayscale/Duotone 1, Cmyk 4, others 3; +1 alpha).
uint32_t filter_channels(raster::ColorMode mode, bool has_alpha);

// The samples of `rect` (all channels), 0 for its pixels outside the region.
std::vector<float> crop_region(const SourceRegion& region, const geom::Rect& rect);
// As crop_region; with `premultiply` every colour channel is multiplied by the pixel's alpha (last channel).
std::vector<float> crop_region_premultiplied(const SourceRegion& region, const geom::Rect& rect,
                                             bool premultiply);
// One channel of one pixel, the position first moved by `edge` against `bounds`; 0 outside the region.
float fetch_sample(const SourceRegion& region, int32_t x, int32_t y, uint32_t channel, EdgeMode edge,
                   const geom::Rect& bounds);
// All channels at a real position (pixel centres at +0.5); alpha-weighted when `has_alpha`.
void sample_bilinear(const SourceRegion& region, float x, float y, EdgeMode edge, const geom::Rect& bounds,
                     bool has_alpha, std::span<float> out);

// Adds the bilinear sample at (x, y) into acc[0 .. channels): x - 0.5 and y - 0.5 are clamped into
// `clamp` (not empty) and floored, the far neighbour held at the last column or row, zero-weight taps
// skipped. With `premultiply` colour adds weight x alpha x value and the last slot weight x alpha.
// Pixels outside the region add nothing.
void accumulate_bilinear(const SourceRegion& region, float x, float y, const geom::Rect& clamp, bool premultiply,
                         std::span<float> acc);

// In-place box means of an interleaved grid, edge samples repeated, sums in double precision (the box
// kernel of raster/box_blur.hpp).
void box_mean_interleaved(std::span<float> grid, uint32_t width, uint32_t height, uint32_t channels,
                          uint32_t radius);
void box_blur_rows(std::span<float> samples, uint32_t width, uint32_t channels, uint32_t radius,
                   std::vector<float>& scratch);
void box_blur_columns(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                      uint32_t radius, std::vector<float>& scratch);
// One box pass along the rows and one down the columns; large planes on the pool as the Gaussian below.
void box_blur_plane(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                    uint32_t radius);
// The three box radii of the Gaussian of `sigma` (raster/box_blur.hpp).
using raster::gaussian_box_radii;
// Three box passes per direction approximating a Gaussian of `sigma`; below 0.3 nothing changes. Planes
// of at least kParallelBlurSamples values are worked on the pool, with the same result.
inline constexpr size_t kParallelBlurSamples = size_t{1} << 20;
void gaussian_blur_plane(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                         float sigma);
// gaussian_blur_plane of `source` into `out` (the same size, apart), for a caller that reads only
// columns [first, end): there `out` holds the same values; elsewhere it may hold the row passes' alone,
// which large planes leave there instead of spending their column passes on them.
void gaussian_blur_columns_of(std::span<const float> source, std::span<float> out, uint32_t width, uint32_t height,
                              uint32_t channels, float sigma, uint32_t first, uint32_t end);
// The same three-box Gaussian, but each mean is a function of the pixels under its box alone, whatever
// part of the plane the samples hold: (x0, y0) is the plane position of the first sample. Every box sum
// is the tail of one block plus the head of the next, blocks of 2r + 1 laid from plane position 0, each
// summed in f64 from its own end, so two overlapping regions agree bit for bit wherever both are
// complete. Kernels whose later steps magnify last-bit differences use it to stay tile-exact.
void gaussian_blur_anchored(std::span<float> samples, uint32_t width, uint32_t height, uint32_t channels,
                            float sigma, int64_t x0, int64_t y0);
// Normalised weights for j = -r..r, r = ceil(3 sigma); [1] below sigma 0.05.
std::vector<float> gaussian_kernel_1d(float sigma);
// The region convolved horizontally then vertically over `tile` (outside the region counts as 0); with
// `has_alpha` the colour is blurred premultiplied and divided back by the blurred alpha.
std::vector<float> convolve_separable(const SourceRegion& region, const geom::Rect& tile,
                                      std::span<const float> horizontal, std::span<const float> vertical,
                                      bool has_alpha);

// The edge-preserving guided filter of plane `p` by guide `guide` (both w x h): box means of radius r
// (edges repeated) of I, p, I^2 and I p, a = cov(I, p) / (var(I) + eps), b = mean(p) - a mean(I), and
// q = mean(a) I + mean(b). Every result sample is written: the plane is not zeroed first.
base::UninitVector<float> guided_filter_plane(std::span<const float> guide, std::span<const float> p, uint32_t w,
                                       uint32_t h, uint32_t r, float eps);

// Luminance of one pixel in any colour mode.
float pixel_luma(raster::ColorMode mode, bool has_alpha, std::span<const float> pixel);
// The stateless 32-bit position hash behind every reproducible random kernel (wrapping arithmetic).
uint32_t hash_noise_u32(uint32_t h);
// A value in [0, 1) that depends only on the key: the top 24 bits of hash_noise_u32 scaled by 2^-24.
float hash01(uint32_t key);

// The height x width transpose of an interleaved raster (pixel (x, y) moves to (y, x), channels stay
// together); an empty raster gives zeros of the same length.
std::vector<float> transpose_region(std::span<const float> samples, uint32_t width, uint32_t height,
                                    uint32_t channels);

}  // namespace qv::algo
