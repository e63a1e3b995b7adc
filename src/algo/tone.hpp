// Pixel kernels of the HDR Toning, Shadows/Highlights, Replace Color and Match Color adjustments over
// RGBA float pixels (straight alpha, never changed). Luma here is Rec. 601.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/uninit_buffer.hpp"

namespace qv::algo {

struct HdrToningInputs {
  uint64_t width = 0;
  // Both planes are written in full by the pass that makes them, on the pool: left unzeroed, so no
  // single thread touches their pages first.
  ::qv::base::UninitVector<float> log_luma;  // ln(max(luma, 0) + 0.0001) per pixel
  ::qv::base::UninitVector<float> base;      // log_luma blurred
  float mu = 0;                 // mean of base over the pixels with alpha > 0
  float compression = 1;        // 1 / (max(strength, 0) + 1)
  float detail = 1;             // detail / 100 + 1
  float exposure = 1;           // 2^exposure
  float gamma = 1;              // within 0.1..4
  float shadow = 0, highlight = 0, vibrance = 0, saturation = 0;  // value / 100
  std::vector<std::pair<float, float>> curve;                      // 0..1, sorted by x
};
void hdr_toning_pass(std::span<float> rgba, const HdrToningInputs& in);

// What HDR Toning is given: the curve's points (input, output) on 0..1 in the order given, then the
// numbers in the command's own units.
struct HdrToningParams {
  std::vector<std::pair<float, float>> curve;
  float radius = 30, strength = 0.5f, gamma = 1, exposure = 0, detail = 30;
  float shadow = 0, highlight = 0, vibrance = 0, saturation = 20;
};
// Tone-maps the first `pixels` RGBA pixels of a width x height image in place: log luma against its
// blur at sigma max(radius, 1) / 2, compressed around the mean base of the pixels with alpha, then
// hdr_toning_pass. Pixels without alpha are left as they are.
void hdr_tone_map(std::span<float> rgba, uint64_t pixels, uint64_t width, uint64_t height, const HdrToningParams& p);

struct ShadowsHighlightsParams {
  float shadow_amount = 35, shadow_tone = 50, shadow_radius = 30;
  float highlight_amount = 0, highlight_tone = 50, highlight_radius = 30;
  float color = 20, midtone = 0;
  float black_clip = 0.01f, white_clip = 0.01f;
};
void shadows_highlights(std::span<float> rgba, uint64_t width, uint64_t height, const ShadowsHighlightsParams& p);
// Rec. 601 luma of every pixel blurred with sigma max(radius, 0) / 2.
std::vector<float> blurred_luma_plane(std::span<const float> rgba, uint64_t width, uint64_t height, float radius);

// Shifts the hue, saturation and lightness of the pixels near `target`, blended by closeness.
void replace_color(std::span<float> rgba, const std::array<float, 3>& target, float fuzziness, float hue,
                   float saturation, float lightness);

struct LabColorStats {
  bool valid = false;
  float mean_l = 0, mean_a = 0, mean_b = 0, std_l = 0, std_a = 0, std_b = 0;
};
LabColorStats lab_color_stats(std::span<const float> rgba, std::optional<std::span<const float>> mask);
struct MatchColorOptions {
  float luminance = 100, intensity = 100, fade = 0;
  bool neutralize = false;
};
void match_color_apply(std::span<float> rgba, const LabColorStats& target, const std::optional<LabColorStats>& source,
                       const MatchColorOptions& options);

}  // namespace qv::algo
