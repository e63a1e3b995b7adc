// Merging bracketed exposures: the linear factor of each exposure value, the exposure of values relative
// to a reference, the shift between two exposures and a guess of their relative exposures.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/uninit_buffer.hpp"
#include "cms/curve.hpp"
#include "raster/vector_level.hpp"

namespace qv::algo {

// 2^ev per entry of an "exposures" list; 1.0 for an entry that is not a number (or not a list).
std::vector<double> exposure_factors(const nlohmann::json& exposures);
// log2(entry / reference) per entry.
std::vector<double> relative_ev(std::span<const double> values, double reference);

// Half size (floors), each value the mean of its 2 x 2 block.
std::vector<float> halve_plane(uint32_t width, uint32_t height, std::span<const float> plane);

// Above-median bits and the bits far enough from the median (more than 4/255) to be trusted; the
// median is the upper one, NaN ordered above every number.
struct ThresholdBitmaps {
  std::vector<uint8_t> threshold, exclusion;
};
ThresholdBitmaps threshold_bitmaps(std::span<const float> plane);

// The whole-pixel shift (dx, dy) that carries pixel (x, y) of `first` onto (x - dx, y - dy) of
// `second`, found by median threshold bitmaps over `levels` halvings, nine candidates per level around
// the doubled coarser result. Equal errors keep the centre candidate (a flat pair stays at (0, 0)),
// then the first tested. (0, 0) below 16 pixels on a side or with no level.
std::array<int32_t, 2> align_exposure_pair(uint32_t width, uint32_t height, std::span<const float> first,
                                           std::span<const float> second, uint32_t levels);

// How the exposures' values encode linear light, per channel R, G, B: their profile's tone curves
// sampled at 4096 steps over 0..1, or, without tables, the sRGB curve.
struct LightCurves {
  std::array<std::vector<float>, 3> tables;
};
// The tables of a profile's three curves; none when each is the sRGB curve itself.
LightCurves light_curves(const std::array<cms::ToneCurve, 3>& curves);
// The linear light of value v of channel c: the table's (v clamped to 0..1, NaN as 0), or without one
// ((v + 0.055) / 1.055)^2.4 in f32, the sRGB curve above its linear toe.
float value_light(const LightCurves& curves, size_t c, float v);

// The relative linear exposure of each RGBA f32 image (1 for the darkest): neighbours in luminance
// order step by the median ratio of the light of their well-exposed pixels (luminance 0.08 to 0.92 in
// both, no channel clipped at 0.99), at least 1, or one stop without any. The light is the luminance
// read through the green curve of `curves`, unless the values themselves step by one ratio far more
// evenly (linear light, whatever the curves say: the mean departure of the lowest nine tenths of the
// pairs' log ratios from their pair's median under a quarter of the curve's). A pure power curve cannot
// be told from linear light by ratios alone, so it keeps its curve.
std::vector<double> estimate_relative_exposures(std::span<const std::vector<float>> images,
                                                const LightCurves& curves = {});

// A response curve: g(z), the natural logarithm of the exposure that gives the 8-bit value z.
using ResponseCurve = std::array<double, 256>;

// Up to n pixel indices (ascending, distinct) in flat areas of the RGBA f32 image, spread over 32
// luminance bins.
std::vector<uint32_t> select_response_samples(uint32_t width, uint32_t height, std::span<const float> pixels,
                                              uint32_t n);
// The curve from the samples' 8-bit values per image and the images' log exposures (weighted least
// squares with smoothness lambda, g(128) anchored at 0), made strictly increasing; the inverse sRGB
// curve when the system has no solution.
ResponseCurve solve_camera_response(std::span<const std::vector<uint8_t>> values, std::span<const double> ln_exposure,
                                    double lambda);
ResponseCurve default_response_curve();
// g at a sample: linear between the curve entries around 255 clamp(s, 0, 1).
double response_at(const ResponseCurve& curve, float sample);

struct HdrMergeOptions {
  std::optional<size_t> ghost_base;
  std::vector<double> exposures;  // one per image, relative linear exposure
  std::optional<std::array<ResponseCurve, 3>> response;
  bool remove_ghosts = false;
  // The images hold linear light (exposures_respond_linearly): no curve is recovered or given, each
  // sample's own logarithm is its log exposure, and the reference's values are its linear brightness.
  bool linear = false;
  // Otherwise the reference's brightness is its values' light through these curves.
  LightCurves light;
};

// Whether same-size RGBA f32 exposures hold linear light at the given relative exposures: over every
// 7th pixel of each pair of neighbours in exposure order (a wider multiple of 7 past 262,144 samples a
// pair), the channels well exposed in both (0.05 to 0.95) change by the exposures' ratio, the median
// departure within 2 % (a gamma-encoded or tone-curved bracket departs by tens of per cent). False with
// fewer than 64 such samples.
bool exposures_respond_linearly(std::span<const std::vector<float>> images, std::span<const double> exposures);

struct HdrMergeResult {
  base::UninitVector<float> radiance;  // RGBA f32, linear
  std::array<ResponseCurve, 3> response{};
  size_t reference = 0;
  double ghost_fraction = 0;
  double stops = 0;
};

// The weighted standard deviation of the per-image log-radiance estimates of one pixel (images with
// a luminance weight of at least 20), 0 when no image qualifies.
float pixel_ghost_score(size_t pixel, std::span<const std::vector<float>> images,
                        const std::array<ResponseCurve, 3>& curves, std::span<const double> ln_exposure);

// Merges same-size RGBA f32 exposures into linear radiance: curves recovered from the middle exposure
// unless given or the images are linear (then the curves reported are ln(z / 255), floored at 1e-5),
// hat-weighted log averages, optional ghost replacement by the reference image, scaled so
// that the reference's mid-tones keep their linear brightness. Needs at least one image and one
// exposure per image. `level` caps the vector unit the merge runs on (the values are the same at each).
HdrMergeResult merge_exposures(uint32_t width, uint32_t height, std::span<const std::vector<float>> images,
                               const HdrMergeOptions& options,
                               raster::VectorLevel level = raster::VectorLevel::Avx512);

// The local adaptation operator's settings (percent values as the dialogs show them).
struct LocalAdaptationParams {
  std::vector<std::array<float, 2>> curve;  // (input, output) on 0..1; fewer than two points: no curve
  float radius = 7, strength = 0.52f, gamma = 1, exposure = 0, detail = 30;
  float shadow = 0, highlight = 0, vibrance = 0, saturation = 20;
};

// In place over RGBA f32 pixels with alpha above 0: the blurred log luminance compressed by the
// strength, the detail around it scaled, then exposure, gamma, shadow and highlight lifts, the curve
// and the colour changes; values stay linear within 0..1.
void tone_map_local_adaptation(std::span<float> pixels, uint32_t width, uint32_t height,
                               const LocalAdaptationParams& params);

enum class ToneKind : uint8_t { LocalAdaptation, ExposureGamma, HighlightCompression, EqualizeHistogram };
struct ToneMethod {
  ToneKind kind = ToneKind::LocalAdaptation;
  LocalAdaptationParams local;
  float exposure = 0, gamma = 1;  // "exposureGamma"
};
// "localAdaptation", "exposureGamma", "highlightCompression", "equalizeHistogram"; nothing otherwise.
std::optional<ToneKind> parse_tone_kind(std::string_view name);

// Linear radiance (RGBA f32) to sRGB-encoded display values within 0..1, in place; alpha unchanged.
void tone_map_hdr(std::span<float> pixels, uint32_t width, uint32_t height, const ToneMethod& method);

}  // namespace qv::algo
