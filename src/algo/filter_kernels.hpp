// The kernels of the filter kinds. Each computes the samples of one output tile (tile width x height x
// the input's channels, SourceRegion layout) from the padded input; the input comes first, the tile
// second, then what the kernel needs of the context, then its own parameters, already clamped by the
// parameter parser.
#pragma once

#include <cstdint>
#include <vector>

#include "algo/filter_region.hpp"

namespace qv::algo {

// How a filter that moves pixels fills places that come from outside the image.
enum class UndefinedAreas : uint8_t { Wrap = 0, Repeat = 1, Transparent = 2 };
enum class SpherizeMode : uint8_t { Normal = 0, HorizontalOnly = 1, VerticalOnly = 2 };
enum class WaveType : uint8_t { Sine = 0, Triangle = 1, Square = 2 };
enum class RippleSize : uint8_t { Small = 0, Medium = 1, Large = 2 };

struct WaveParams {
  float wavelength_min = 10, wavelength_max = 120, amplitude_min = 5, amplitude_max = 35;
  uint32_t generators = 5;
  uint32_t seed = 0;
  WaveType type = WaveType::Sine;
  UndefinedAreas undefined = UndefinedAreas::Wrap;
};

using Samples = std::vector<float>;

// Blurs.
Samples apply_gaussian_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius);
Samples apply_box_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius);
Samples apply_motion_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float angle,
                          float distance);
Samples apply_radial_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                          float amount, bool zoom, float center_x, float center_y);
Samples apply_surface_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius,
                           float threshold);
// Sharpening.
Samples apply_unsharp_mask(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float amount,
                           float radius, float threshold);
Samples apply_smart_sharpen(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float amount,
                            float radius, float reduce_noise);
Samples apply_high_pass(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius);
// Noise.
Samples apply_add_noise(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float amount,
                        bool gaussian, bool monochromatic, uint32_t seed);
// Median (dust off) and Dust & Scratches (dust on, with its threshold).
Samples apply_median(const SourceRegion& in, const geom::Rect& tile, float radius, bool dust,
                     float threshold);
// Minimum (maximum off) and Maximum (maximum on); `roundness` picks the round neighbourhood.
Samples apply_min_max(const SourceRegion& in, const geom::Rect& tile, float radius, bool maximum,
                      bool roundness);
Samples apply_offset(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                     int32_t horizontal, int32_t vertical, UndefinedAreas undefined);
// Pixelate and stylize.
Samples apply_mosaic(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                     float cell_size);
Samples apply_emboss(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                     float angle, float height, float amount);
Samples apply_find_edges(const SourceRegion& in, const geom::Rect& tile, bool has_alpha);
Samples apply_solarize(const SourceRegion& in, const geom::Rect& tile, bool has_alpha);
Samples apply_invert(const SourceRegion& in, const geom::Rect& tile, bool has_alpha);
Samples apply_desaturate(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode,
                         bool has_alpha);
// Distortions (whole-image reach).
Samples apply_twirl(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float angle);
Samples apply_pinch(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float amount);
Samples apply_spherize(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float amount,
                       SpherizeMode mode);
Samples apply_wave(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                   const WaveParams& wave);
Samples apply_ripple(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float amount,
                     RippleSize size);
Samples apply_polar_coordinates(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                                bool polar_to_rectangular);

}  // namespace qv::algo
