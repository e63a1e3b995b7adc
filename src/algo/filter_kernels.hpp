// The kernels of the filter kinds. Each computes the samples of one output tile (tile width x height x
// the input's channels, SourceRegion layout) from the padded input; the input comes first, the tile
// second, then what the kernel needs of the context, then its own parameters, already clamped by the
// parameter parser.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "algo/filter_region.hpp"
#include "color/color.hpp"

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

enum class MezzotintType : uint8_t {
  FineDots = 0,
  MediumDots = 1,
  GrainyDots = 2,
  CoarseDots = 3,
  ShortLines = 4,
  MediumLines = 5,
  LongLines = 6,
  ShortStrokes = 7,
  MediumStrokes = 8,
  LongStrokes = 9,
};
enum class DiffuseMode : uint8_t { Normal = 0, DarkenOnly = 1, LightenOnly = 2, Anisotropic = 3 };
enum class TilesFill : uint8_t { Background = 0, Foreground = 1, Inverse = 2, Unaltered = 3 };
enum class WindMethod : uint8_t { Wind = 0, Blast = 1, Stagger = 2 };
enum class ZigZagStyle : uint8_t { AroundCenter = 0, OutFromCenter = 1, PondRipples = 2 };
enum class FlareLens : uint8_t { Zoom = 0, Prime35 = 1, Prime105 = 2, MoviePrime = 3 };
enum class SmartBlurQuality : uint8_t { Low = 0, Medium = 1, High = 2 };
enum class SmartBlurMode : uint8_t { Normal = 0, EdgeOnly = 1, OverlayEdge = 2 };
enum class ShapeKind : uint8_t {
  Circle = 0,
  Ring = 1,
  Square = 2,
  Diamond = 3,
  Triangle = 4,
  Hexagon = 5,
  Star = 6,
  Heart = 7,
  Cross = 8,
};
// How the three colour channels of HSB/HSL are read and written.
enum class HueModel : uint8_t { Rgb = 0, Hsb = 1, Hsl = 2 };

struct ExtrudeParams {
  float size = 30, depth = 30;
  uint32_t seed = 0;
  bool pyramids = false;
  bool level_based = false;
  bool solid_front_faces = false;
  bool mask_incomplete_blocks = false;
};

struct OilPaintParams {
  float stylization = 4, cleanliness = 5, scale = 1, bristle_detail = 5, angle = -60, shine = 1;
  bool lighting = true;
};

enum class LightKind : uint8_t { Spot = 0, Point = 1, Infinite = 2 };
struct Light {
  float x = 0.25f, y = 0.2f, z = 0.6f, target_x = 0.5f, target_y = 0.55f, angle = 135, elevation = 45;
  std::array<float, 3> color{1, 1, 1};
  float intensity = 75, cone = 45, hotspot = 50, radius = 0.8f;
  LightKind kind = LightKind::Spot;
};
// Bump channel of Lighting Effects: none, red, green, blue, alpha, luminance.
enum class TextureChannel : uint8_t { None = 0, Red = 1, Green = 2, Blue = 3, Alpha = 4, Luminance = 5 };
struct LightingParams {
  std::vector<Light> lights{Light{}};
  float gloss = 0, metallic = 0, exposure = 0, ambience = 8, height = 50;
  TextureChannel texture = TextureChannel::None;
  bool white_is_high = true;
};

struct ReduceNoiseParams {
  float strength = 6, preserve_details = 60, reduce_color_noise = 45, sharpen_details = 25;
  bool remove_jpeg_artifact = false;
};

enum class LensDepthSource : uint8_t { None = 0, Transparency = 1, LayerMask = 2 };
struct LensBlurParams {
  float radius = 15;
  int32_t blades = 6;
  float blade_curvature = 0, rotation = 0, focal_distance = 0, brightness = 0, threshold = 255, noise = 0;
  uint32_t seed = 0;
  LensDepthSource depth_source = LensDepthSource::None;
  bool invert = false, gaussian = false, monochromatic = false;
  std::shared_ptr<const raster::PixelRegion> depth;
};

struct IrisPin {
  float x = 0.5f, y = 0.5f, radius_x = 0.35f, radius_y = 0.25f, angle = 0, roundness = 0, feather = 0.5f,
        blur = 15;
  friend bool operator==(const IrisPin&, const IrisPin&) = default;
};
struct FieldPin {
  float x = 0.5f, y = 0.5f, blur = 15;
  friend bool operator==(const FieldPin&, const FieldPin&) = default;
};
struct SpinPin {
  float x = 0.5f, y = 0.5f, radius_x = 0.3f, radius_y = 0.3f, angle = 0, blur_angle = 15;
  friend bool operator==(const SpinPin&, const SpinPin&) = default;
};
struct BlurPath {
  std::vector<std::array<float, 2>> points{{0.2f, 0.5f}, {0.8f, 0.5f}};
  float speed = 50, taper = 0;
  friend bool operator==(const BlurPath&, const BlurPath&) = default;
};

// The Custom filter's 5 x 5 identity: 25 weights, 1 in the middle.
std::vector<float> identity_custom_weights();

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

// Pixelate.
Samples apply_color_halftone(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                             float max_radius, const std::array<float, 4>& angles);
Samples apply_crystallize(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                          float cell_size, uint32_t seed);
Samples apply_facet(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha);
Samples apply_fragment(const SourceRegion& in, const geom::Rect& tile, bool has_alpha);
Samples apply_mezzotint(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                        MezzotintType type, uint32_t seed);
Samples apply_pointillize(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                          float cell_size, uint32_t seed, const color::Rgba& background);
// Mezzotint's threshold pattern at an absolute pixel, in [0, 1).
float mezzotint_threshold(MezzotintType type, int32_t x, int32_t y, uint32_t channel, uint32_t seed);
// The cell of a jittered grid (side b, laid from `origin`) whose feature point lies nearest to the
// centre of pixel (x, y); `feature_point` gives that point.
struct CellIndex {
  int64_t i = 0, j = 0;
  friend bool operator==(const CellIndex&, const CellIndex&) = default;
};
CellIndex nearest_jittered_cell(int32_t x, int32_t y, float b, uint32_t seed, int32_t x0, int32_t y0);
std::array<float, 2> jittered_feature_point(const CellIndex& cell, float b, uint32_t seed, int32_t x0,
                                            int32_t y0);

// Stylize.
Samples apply_diffuse(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                      DiffuseMode diffuse, uint32_t seed);
Samples apply_tiles(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, int32_t count,
                    float max_offset, TilesFill fill, const color::Rgba& foreground,
                    const color::Rgba& background, uint32_t seed);
Samples apply_trace_contour(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                            float level, bool upper);
Samples apply_wind(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                   WindMethod method, bool from_right, uint32_t seed);

// Distortions driven by a curve, a ripple or a map.
Samples apply_displace(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                       float horizontal, float vertical, bool stretch, UndefinedAreas undefined,
                       const SourceRegion* map);
Samples apply_shear(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                    const std::vector<std::array<float, 2>>& points, UndefinedAreas undefined);
Samples apply_zigzag(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float amount,
                     float ridges, ZigZagStyle style);
// One channel of the map pixel at (x, y) clamped into its w x h pixels (w, h >= 1), read from the map's
// origin; 0 when that pixel lies outside the map's samples.
float sample_map_clamped(const SourceRegion& map, int32_t w, int32_t h, uint32_t channel, int32_t x, int32_t y);

// Blurs over flat kernels of a shape and over similar neighbours.
Samples apply_shape_blur(const SourceRegion& in, const geom::Rect& tile, bool has_alpha, float radius,
                         ShapeKind shape);
Samples apply_lens_blur(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                        const LensBlurParams& lens);
Samples apply_smart_blur(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                         float radius, float threshold, SmartBlurQuality quality, SmartBlurMode edge_mode);

Samples apply_oil_paint(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                        const OilPaintParams& oil);
// Extrude and the shared pieces of the relief kernels.
Samples apply_extrude(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                      const ExtrudeParams& extrude);
// The bump height at (x, y) clamped into the bounds: a channel, alpha or luminance of the pixel there
// (an all-zero pixel outside the region or for empty bounds), inverted unless white is high.
float texture_height(int32_t x, int32_t y, const SourceRegion& in, const FilterContext& ctx, TextureChannel channel,
                     bool white_is_high);
// One grid block's average colour and its height factor w in 0..1, kept in `cache` (at most 64 entries,
// the oldest dropped first) keyed by the block.
struct BlockInfo {
  int64_t i = 0, j = 0;
  std::array<float, 8> color{};
  float w = 0;
};
const BlockInfo& extrude_block_info(int64_t i, int64_t j, const SourceRegion& in, const FilterContext& ctx,
                                    int32_t side, bool level_based, uint32_t seed, std::vector<BlockInfo>& cache);
// Each colour channel scaled by f (ink in Cmyk), clamped to 0..1; alpha copied.
std::array<float, 8> shade_block_color(const std::array<float, 8>& color, float f, raster::ColorMode mode,
                                       bool has_alpha, size_t channels);

// Render.
Samples apply_fibers(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                     float variance, float strength, uint32_t seed, const color::Rgba& foreground,
                     const color::Rgba& background);
Samples apply_lighting_effects(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                               const LightingParams& lighting);
Samples apply_lens_flare(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                         float brightness, float center_x, float center_y, FlareLens lens);

// Blurs whose strength follows a focus map: a band (Tilt-Shift), ellipses (Iris) or pins (Field).
Samples apply_tilt_shift(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx, float blur,
                         float center_x, float center_y, float angle, float focus, float transition);
Samples apply_iris_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                        const std::vector<IrisPin>& pins);
Samples apply_field_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                         const std::vector<FieldPin>& pins);

Samples apply_spin_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                        const std::vector<SpinPin>& pins);
Samples apply_path_blur(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                        const std::vector<BlurPath>& paths);
Samples apply_reduce_noise(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                           const ReduceNoiseParams& params);

// Other and video.
Samples apply_custom_kernel(const SourceRegion& in, const geom::Rect& tile, bool has_alpha,
                            const std::vector<float>& weights, float scale, float offset);
Samples apply_hsb_hsl(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode, bool has_alpha,
                      HueModel input, HueModel output);
Samples apply_deinterlace(const SourceRegion& in, const geom::Rect& tile, const FilterContext& ctx,
                          bool even_fields, bool interpolation);
Samples apply_ntsc_colors(const SourceRegion& in, const geom::Rect& tile, raster::ColorMode mode,
                          bool has_alpha);
// The same limits in place over `pixels` RGB pixels of `ch` (3 or more) samples, colour first; samples
// past the third are kept. Each pixel depends on its own colour alone.
void ntsc_limit_rgb(float* px, size_t pixels, size_t ch);

}  // namespace qv::algo
