// One parsed pixel filter: its kind and that kind's parameters, already defaulted and clamped by the
// parameter parser. The kind number is the index of the parameter record in `FilterParams`, so the
// records stand in kind order and kinds that join later are appended at the end, never inserted.
// Beside it: the kind table (JSON tag and display name), how far a kind reads around an output pixel,
// and the single dispatch from a kind with its parameters to its kernel.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/gallery_effects.hpp"
#include "algo/filter_region.hpp"

namespace qv::algo {

enum class FilterKind : uint8_t {
  GaussianBlur = 0,
  BoxBlur = 1,
  MotionBlur = 2,
  RadialBlur = 3,
  SurfaceBlur = 4,
  UnsharpMask = 5,
  SmartSharpen = 6,
  HighPass = 7,
  AddNoise = 8,
  Median = 9,
  DustAndScratches = 10,
  Minimum = 11,
  Maximum = 12,
  Offset = 13,
  Mosaic = 14,
  Emboss = 15,
  FindEdges = 16,
  Solarize = 17,
  Invert = 18,
  Desaturate = 19,
  Twirl = 20,
  Pinch = 21,
  Spherize = 22,
  Wave = 23,
  Ripple = 24,
  PolarCoordinates = 25,
  ColorHalftone = 26,
  Crystallize = 27,
  Facet = 28,
  Fragment = 29,
  Mezzotint = 30,
  Pointillize = 31,
  Diffuse = 32,
  Extrude = 33,
  OilPaint = 34,
  Tiles = 35,
  TraceContour = 36,
  Wind = 37,
  Displace = 38,
  Shear = 39,
  ZigZag = 40,
  Fibers = 41,
  LensFlare = 42,
  LightingEffects = 43,
  ReduceNoise = 44,
  SmartBlur = 45,
  LensBlur = 46,
  ShapeBlur = 47,
  TiltShift = 48,
  IrisBlur = 49,
  FieldBlur = 50,
  SpinBlur = 51,
  PathBlur = 52,
  Custom = 53,
  HsbHsl = 54,
  DeInterlace = 55,
  NtscColors = 56,
  FilterGallery = 57,
};

// The parameter records, one per kind, with the defaults of the kinds' commands.
namespace filters {
struct GaussianBlur {
  float radius = 1;
};
struct BoxBlur {
  float radius = 1;
};
struct MotionBlur {
  float angle = 0, distance = 10;
};
struct RadialBlur {
  float amount = 10;
  bool zoom = false;
  float center_x = 0.5f, center_y = 0.5f;
};
struct SurfaceBlur {
  float radius = 5, threshold = 15;
};
struct UnsharpMask {
  float amount = 50, radius = 1, threshold = 0;
};
struct SmartSharpen {
  float amount = 100, radius = 1, reduce_noise = 10;
};
struct HighPass {
  float radius = 10;
};
struct AddNoise {
  float amount = 12.5f;
  bool gaussian = false, monochromatic = false;
  uint32_t seed = 0;
};
struct Median {
  float radius = 1;
};
struct DustAndScratches {
  float radius = 1, threshold = 0;
};
struct Minimum {
  float radius = 1;
  bool roundness = false;
};
struct Maximum {
  float radius = 1;
  bool roundness = false;
};
struct Offset {
  int32_t horizontal = 0, vertical = 0;
  UndefinedAreas undefined = UndefinedAreas::Wrap;
};
struct Mosaic {
  float cell_size = 10;
};
struct Emboss {
  float angle = 135, height = 3, amount = 100;
};
struct FindEdges {};
struct Solarize {};
struct Invert {};
struct Desaturate {};
struct Twirl {
  float angle = 50;
};
struct Pinch {
  float amount = 50;
};
struct Spherize {
  float amount = 100;
  SpherizeMode mode = SpherizeMode::Normal;
};
struct Wave {
  WaveParams wave;
};
struct Ripple {
  float amount = 100;
  RippleSize size = RippleSize::Medium;
};
struct PolarCoordinates {
  bool polar_to_rectangular = false;
};
struct ColorHalftone {
  float max_radius = 8;
  std::array<float, 4> angles{108, 162, 90, 45};
};
struct Crystallize {
  float cell_size = 10;
  uint32_t seed = 0;
};
struct Facet {};
struct Fragment {};
struct Mezzotint {
  MezzotintType type = MezzotintType::FineDots;
  uint32_t seed = 0;
};
struct Pointillize {
  float cell_size = 5;
  uint32_t seed = 0;
  color::Rgba background{1, 1, 1, 1};
};
struct Diffuse {
  DiffuseMode mode = DiffuseMode::Normal;
  uint32_t seed = 0;
};
struct Extrude {
  ExtrudeParams extrude;
};
struct OilPaint {
  OilPaintParams oil;
};
struct Tiles {
  int32_t count = 10;
  float max_offset = 10;
  TilesFill fill = TilesFill::Background;
  color::Rgba foreground{0, 0, 0, 1}, background{1, 1, 1, 1};
  uint32_t seed = 0;
};
struct TraceContour {
  float level = 128;
  bool upper = false;
};
struct Wind {
  WindMethod method = WindMethod::Wind;
  bool from_right = true;
  uint32_t seed = 0;
};
struct Displace {
  float horizontal = 10, vertical = 10;
  bool stretch = true;  // "tile" repeats the map instead
  UndefinedAreas undefined = UndefinedAreas::Repeat;
  std::shared_ptr<const SourceRegion> map;
};
struct Shear {
  std::vector<std::array<float, 2>> points{{0, 0}, {0.5f, 0}, {1, 0}};
  UndefinedAreas undefined = UndefinedAreas::Wrap;
};
struct ZigZag {
  float amount = 10, ridges = 5;
  ZigZagStyle style = ZigZagStyle::PondRipples;
};
struct Fibers {
  float variance = 16, strength = 4;
  uint32_t seed = 0;
  color::Rgba foreground{0, 0, 0, 1}, background{1, 1, 1, 1};
};
struct LensFlare {
  float brightness = 100, center_x = 0.5f, center_y = 0.5f;
  FlareLens lens = FlareLens::Zoom;
};
struct LightingEffects {
  LightingParams lighting;
};
struct ReduceNoise {
  ReduceNoiseParams reduce;
};
struct SmartBlur {
  float radius = 3, threshold = 25;
  SmartBlurQuality quality = SmartBlurQuality::High;
  SmartBlurMode mode = SmartBlurMode::Normal;
};
struct LensBlur {
  LensBlurParams lens;
};
struct ShapeBlur {
  float radius = 10;
  ShapeKind shape = ShapeKind::Circle;
};
struct TiltShift {
  float blur = 15, center_x = 0.5f, center_y = 0.5f, angle = 0, focus = 0.1f, transition = 0.15f;
};
struct IrisBlur {
  std::vector<IrisPin> pins{IrisPin{}};
};
struct FieldBlur {
  std::vector<FieldPin> pins{FieldPin{}};
};
struct SpinBlur {
  std::vector<SpinPin> pins{SpinPin{}};
};
struct PathBlur {
  std::vector<BlurPath> paths{BlurPath{}};
};
struct Custom {
  std::vector<float> weights = identity_custom_weights();
  float scale = 1, offset = 0;
};
struct HsbHsl {
  HueModel input = HueModel::Rgb;
  HueModel output = HueModel::Hsb;
};
struct DeInterlace {
  bool even_fields = false;   // "evenFields" replaces rows 1, 3, 5 ... of the frame
  bool interpolation = true;  // "duplication" copies one neighbour row instead
};
struct NtscColors {};
// The gallery's effect chain, in the order the effects apply (one effect for a single-effect command).
struct FilterGallery {
  std::vector<GalleryEffect> effects;
};
}  // namespace filters

// Index = kind number.
using FilterParams =
    std::variant<filters::GaussianBlur, filters::BoxBlur, filters::MotionBlur, filters::RadialBlur,
                 filters::SurfaceBlur, filters::UnsharpMask, filters::SmartSharpen, filters::HighPass,
                 filters::AddNoise, filters::Median, filters::DustAndScratches, filters::Minimum,
                 filters::Maximum, filters::Offset, filters::Mosaic, filters::Emboss, filters::FindEdges,
                 filters::Solarize, filters::Invert, filters::Desaturate, filters::Twirl, filters::Pinch,
                 filters::Spherize, filters::Wave, filters::Ripple, filters::PolarCoordinates,
                 filters::ColorHalftone, filters::Crystallize, filters::Facet, filters::Fragment,
                 filters::Mezzotint, filters::Pointillize, filters::Diffuse, filters::Extrude, filters::OilPaint,
                 filters::Tiles, filters::TraceContour, filters::Wind, filters::Displace, filters::Shear,
                 filters::ZigZag, filters::Fibers, filters::LensFlare, filters::LightingEffects,
                 filters::ReduceNoise, filters::SmartBlur, filters::LensBlur, filters::ShapeBlur,
                 filters::TiltShift, filters::IrisBlur, filters::FieldBlur, filters::SpinBlur, filters::PathBlur,
                 filters::Custom, filters::HsbHsl, filters::DeInterlace, filters::NtscColors,
                 filters::FilterGallery>;

inline constexpr size_t kFilterKindCount = std::variant_size_v<FilterParams>;
static_assert(kFilterKindCount == 58, "the kind number is the record's index: kinds are only appended");
static_assert(static_cast<size_t>(FilterKind::FilterGallery) + 1 == kFilterKindCount);

struct FilterSpec {
  FilterParams params;

  FilterKind kind() const { return static_cast<FilterKind>(params.index()); }
};

// The kind with the defaults of its parameter record.
FilterSpec default_filter_spec(FilterKind kind);

// The kind's name in the JSON form ("gaussianBlur" ...) and its English display name ("Gaussian Blur"
// ...), which labels history steps and jobs.
std::string_view filter_tag(FilterKind kind);
std::string_view filter_display_name(const FilterSpec& spec);

// How far a whole-region kind's output pixel lies from every source pixel it reads: `pixels` plus
// `per_side` times the smaller side of the filter's bounds.
struct SourceDistance {
  int32_t pixels = 0;
  double per_side = 0;
  friend bool operator==(const SourceDistance&, const SourceDistance&) = default;
};

// How far an output pixel reads its source: with `whole_region` the kind needs the whole filtered
// region at once (centres, wraps and distortions), and `local`, when set, bounds how far from each
// output pixel its samples lie; otherwise every output pixel depends only on source pixels within
// `margin` of it.
struct FilterReach {
  constexpr FilterReach() = default;
  constexpr FilterReach(bool whole, int32_t m, std::optional<SourceDistance> near = std::nullopt)
      : whole_region(whole), margin(m), local(near) {}
  bool whole_region = false;
  int32_t margin = 0;
  std::optional<SourceDistance> local;
  friend bool operator==(const FilterReach&, const FilterReach&) = default;
};
FilterReach filter_reach(const FilterSpec& spec);

// The samples of `tile` computed by the kind's kernel from `input`, which holds the tile grown by the
// kind's margin (or the whole region). Exactly tile width x height x input channels values.
Samples run_filter_kernel(const FilterSpec& spec, const SourceRegion& input, const geom::Rect& tile,
                          const FilterContext& context);

}  // namespace qv::algo
