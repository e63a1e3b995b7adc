// The Raw Develop filter's settings record and the pure pieces that decide and prepare its work: the
// neutral test and the point and parametric curve tables.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/uninit_buffer.hpp"

namespace qv::algo {

// One colour-grading wheel: hue in degrees, saturation and luminance in percent.
struct Wheel {
  float hue = 0, sat = 0, lum = 0;
};

// Percent fields are divided by 100 by the stages that use them. The defaults are the values a
// missing key takes.
struct CameraRaw {
  float temperature = 0, tint = 0, exposure = 0;
  float contrast = 0, highlights = 0, shadows = 0, whites = 0, blacks = 0, texture = 0, clarity = 0, dehaze = 0;
  float vibrance = 0, saturation = 0;
  float curveHighlights = 0, curveLights = 0, curveDarks = 0, curveShadows = 0;
  std::array<float, 3> curveSplits{25, 50, 75};
  std::vector<std::pair<float, float>> pointCurve, pointCurveRed, pointCurveGreen, pointCurveBlue;
  std::array<float, 8> hslHue{}, hslSat{}, hslLum{};
  Wheel gradeShadows, gradeMidtones, gradeHighlights, gradeGlobal;
  float gradeBlending = 50, gradeBalance = 0;
  float sharpenAmount = 0, sharpenRadius = 1, sharpenDetail = 25, sharpenMasking = 0;
  float noiseLuminance = 0, noiseLuminanceDetail = 50, noiseColor = 0, noiseColorDetail = 50;
  float grainAmount = 0, grainSize = 25, grainRoughness = 50;
  float vignetteAmount = 0, vignetteMidpoint = 50, vignetteRoundness = 0, vignetteFeather = 50, vignetteHighlights = 0;
  std::string vignetteStyle = "highlightPriority";
  uint32_t seed = 0;
  float pixelScale = 1;
};

// True when developing with the record would change nothing.
bool camera_raw_is_neutral(const CameraRaw& settings);
bool hsl_is_neutral(const CameraRaw& settings);
bool curves_are_identity(const CameraRaw& settings);
// A monotone cubic Hermite table of n entries (n >= 2) over points in 0..255 units; entries in 0..1.
std::vector<float> point_curve_lut(const std::vector<std::pair<float, float>>& points, size_t n);
// The 1,024-entry four-region parametric tone curve.
std::vector<float> parametric_curve_lut(const CameraRaw& settings);

// The haze of an image by the dark channel prior, on a grid of at most 768 cells a side: the
// atmospheric light and the refined transmission of every cell.
struct DehazeEstimate {
  std::array<float, 3> atmosphere{0.2f, 0.2f, 0.2f};
  std::vector<float> transmission;  // cells_w x cells_h, row-major
  uint64_t cells_w = 0, cells_h = 0;
  uint64_t block = 1;  // pixels per cell side
};
DehazeEstimate estimate_dehaze(std::span<const float> rgba, uint64_t width, uint64_t height);

// The row passes of the Raw Develop filter over RGBA float pixels (width x height, A untouched), one
// row per task. Planes are width x height floats; an empty optional plane turns its adjustment off.
void white_balance_pass(std::span<float> rgba, uint64_t width, const std::array<float, 3>& gains);
void dehaze_pass(std::span<float> rgba, uint64_t width, const DehazeEstimate& haze, float amount);
// The filtered planes of the tone stage, each made from the luma up to 1 (min(max(luma, 0), 1)) of
// the pixels tone_pass is given; the pass takes the luma itself from each pixel.
struct TonePlanes {
  const base::UninitVector<float>* D = nullptr;  // highlight and shadow base
  const base::UninitVector<float>* F = nullptr;  // clarity base
  const base::UninitVector<float>* G = nullptr;  // texture base
};
void tone_pass(std::span<float> rgba, uint64_t width, const TonePlanes& planes, const CameraRaw& settings,
               float contrast, float two_pi);
struct VignetteShape {
  float cx = 0, rx = 1, cy = 0, ry = 1, p = 2, inner = 0, outer = 1;
};
void vignette_pass(std::span<float> rgba, uint64_t width, const VignetteShape& shape, const std::string& style,
                   float amount, float highlights);
// One pixel of the vignette at its weight w (above 0): `overlay` paints towards black or white,
// `colour` offsets every channel by the luma's change, else the channels are scaled.
inline void vignette_pixel(float* p, float w, bool overlay, bool colour, float amount, float highlights) {
  const auto clamp01 = [](float t) { return std::clamp(t, 0.0f, 1.0f); };
  const auto smooth = [](float u) { return u * u * (3 - 2 * u); };
  if (overlay) {
    w *= std::fabs(amount);
    const float target = amount < 0 ? 0.0f : 1.0f;
    for (int c = 0; c < 3; ++c) p[c] = p[c] + (target - p[c]) * w;
    return;
  }
  const float lum = clamp01(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]);
  float f = std::exp2(w * 2 * amount);
  if (amount < 0 && highlights > 0)
    f = f + (1 - f) * smooth(clamp01((lum - 0.6f) / 0.39999998f)) * highlights;
  if (colour) {
    const float off = f * lum - lum;
    for (int c = 0; c < 3; ++c) p[c] += off;
  } else {
    for (int c = 0; c < 3; ++c) p[c] *= f;
  }
}
void grain_pass(std::span<float> rgba, uint64_t width, float inverse_scale, float size, uint32_t seed, float roughness,
                float amount);

// What the colour pass reads besides the settings: optional 1,024-entry curve tables (empty: not
// applied), the HSL and grading switches, the grading balance and blending width and the four wheel
// tints (shadows, midtones, highlights, global).
struct ColorPassInputs {
  std::vector<float> parametric, master, red, green, blue;
  bool has_hsl = false, has_grading = false;
  float balance = 0, blending = 0.15f;
  std::array<std::array<float, 3>, 4> tints{};
};
// A value through a curve table; outside 0..1 it is shifted by the table's end values.
float apply_curve_table(const std::vector<float>& table, float x);
void color_pass(std::span<float> rgba, uint64_t width, const CameraRaw& settings, const ColorPassInputs& inputs);

// Develops RGBA float pixels (width x height, A untouched) in place through every stage in order:
// white balance and exposure, dehaze, tone, colour, detail, vignette, grain and the final clamp to
// 0..1 (skipped for float documents). A neutral record leaves every byte as it was.
void develop_camera_raw(std::span<float> rgba, uint64_t width, uint64_t height, const CameraRaw& settings,
                        bool skip_final_clamp);
// The most memory develop_camera_raw takes besides the pixels (its planes and the filters' scratch),
// so callers can refuse a block the machine cannot develop before starting; saturates.
uint64_t camera_raw_working_bytes(uint64_t width, uint64_t height);
// The gains of the white-balance pass for the temperature, tint and exposure sliders.
std::array<float, 3> camera_raw_gains(const CameraRaw& settings);

// The detail stage on RGBA float pixels (width x height, A untouched): luminance and colour noise
// reduction and sharpening on a Rec. 709 luma plane and two colour-difference planes. Runs only when
// noiseLuminance, noiseColor or sharpenAmount is positive; otherwise leaves the pixels alone.
void develop_detail_stage(std::span<float> rgba, uint64_t width, uint64_t height, const CameraRaw& settings);

}  // namespace qv::algo
