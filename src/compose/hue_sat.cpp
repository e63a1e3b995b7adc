/*
 * Computes the hue/saturation and selective colour adjustments one pixel at a time. HueSatProgram
 * folds the active hue ranges into tables once, then looks up each pixel's hue, adds the shifts to
 * the global settings and passes the sums to hue_sat_pixel, which works through HSL. It keeps a
 * pointer to the settings, which must outlive it, and its tables do not follow later edits to the
 * ranges. selective_color is independent and stays in RGB.
 */
#include "compose/hue_sat.hpp"

#include <algorithm>
#include <cmath>

#include "compose/hsl.hpp"
#include "compose/levels_curves.hpp"

namespace qv::compose {

namespace {

// Remainder of a floating division moved into [0, m).
float wrap(float x, float m) {
  float r = std::fmod(x, m);
  if (r < 0.0f) r += m;
  // Adding m to a tiny negative remainder can round to m itself, which lies outside the half-open
  // range.
  return r >= m ? 0.0f : r;
}

bool range_active(const doc::HueRange& r) { return r.hue != 0.0f || r.saturation != 0.0f || r.lightness != 0.0f; }

}  // namespace

HueRangeTables build_hue_range_tables(std::span<const doc::HueRange> ranges) {
  HueRangeTables t;
  t.hue.assign(kToneTableSize, 0.0f);
  t.saturation.assign(kToneTableSize, 0.0f);
  t.lightness.assign(kToneTableSize, 0.0f);
  for (const doc::HueRange& range : ranges) {
    if (!range_active(range)) continue;
    const float b0 = range.bounds[0];
    // Offsets from b0 around the circle; a bound that is not finite counts as offset 0, so a range with
    // a NaN start collapses to nothing rather than spreading NaN through the tables.
    auto offset = [&](float b) {
      const float o = wrap(b - b0, 360.0f);
      return std::isfinite(o) ? o : 0.0f;
    };
    const float r1 = offset(range.bounds[1]);
    // Each offset is raised to at least the previous one, so bounds out of order shorten a section
    // instead of producing a negative width.
    const float r2 = std::max(offset(range.bounds[2]), r1);
    const float r3 = std::max(offset(range.bounds[3]), r2);
    if (!std::isfinite(b0)) continue;
    for (size_t i = 0; i < kToneTableSize; ++i) {
      const float theta = static_cast<float>(i) / 4095.0f * 360.0f;
      // With bounds 315, 345, 15 and 45 the offsets are 30, 60 and 90: hue 330 has u = 15 and
      // weight 0.5, hue 0 has weight 1, and hue 30 has u = 75 and weight 15 / 30 = 0.5.
      const float u = wrap(theta - b0, 360.0f);
      float w;
      if (u <= r1)
        w = r1 <= 0.0f ? 1.0f : u / r1;
      else if (u <= r2)
        w = 1.0f;
      else if (u <= r3)
        w = (r3 - u) / (r3 - r2);
      else
        w = 0.0f;
      // Ranges that overlap add up.
      t.hue[i] += w * range.hue;
      t.saturation[i] += w * range.saturation / 100.0f;
      t.lightness[i] += w * range.lightness / 100.0f;
    }
  }
  return t;
}

std::array<float, 3> hue_sat_pixel(float r, float g, float b, float hue_shift, float sat, float light,
                                   bool colorize) {
  const Hsl in = rgb_to_hsl(r, g, b);
  float h, s;
  if (colorize) {
    h = wrap(hue_shift, 360.0f) / 360.0f;
    // The floor of 0.25 lets even a grey pixel of medium lightness take on the chosen hue.
    s = std::max(std::fabs(sat), 0.25f);
  } else {
    h = wrap(in.h + hue_shift / 360.0f, 1.0f);
    s = std::clamp(in.s * (1.0f + sat), 0.0f, 1.0f);
  }
  std::array<float, 3> out = hsl_to_rgb(h, s, in.l);
  for (float& v : out) {
    // Positive values move towards white and negative ones towards black: 0.2 becomes 0.6 at 0.5
    // and 0.1 at −0.5.
    if (light > 0.0f)
      v = v + (1.0f - v) * light;
    else if (light < 0.0f)
      v = v * (1.0f + light);
  }
  return out;
}

std::array<float, 3> selective_color(float r, float g, float b, bool relative,
                                     const std::array<std::array<float, 4>, 9>& ranges) {
  const float mx = std::max(std::max(r, g), b);
  const float mn = std::min(std::min(r, g), b);
  const float mid = r + g + b - mx - mn;
  // For (0.8, 0.5, 0.2), reds and yellows each weigh 0.3, the eighth weight is 1 − 0.3 − 0.3 = 0.4
  // and the rest are 0.
  const float w[9] = {
      r >= mx ? mx - mid : 0.0f,  // reds
      b <= mn ? mid - mn : 0.0f,  // yellows
      g >= mx ? mx - mid : 0.0f,  // greens
      r <= mn ? mid - mn : 0.0f,  // cyans
      b >= mx ? mx - mid : 0.0f,  // blues
      g <= mn ? mid - mn : 0.0f,  // magentas
      std::max(2.0f * (mn - 0.5f), 0.0f),
      std::clamp(1.0f - std::fabs(mx - 0.5f) - std::fabs(mn - 0.5f), 0.0f, 1.0f),
      std::max(2.0f * (0.5f - mx), 0.0f),
  };
  float dr = 0.0f, dg = 0.0f, db = 0.0f;
  for (int i = 0; i < 9; ++i) {
    if (!(w[i] > 0.0f)) continue;
    const float c = ranges[i][0] / 100.0f, m = ranges[i][1] / 100.0f, y = ranges[i][2] / 100.0f,
                k = ranges[i][3] / 100.0f;
    float tr = w[i] * (c + k), tg = w[i] * (m + k), tb = w[i] * (y + k);
    if (relative) {
      // 1 − r is the amount of cyan already present, so a channel at 1 does not move in relative
      // mode.
      tr *= 1.0f - r;
      tg *= 1.0f - g;
      tb *= 1.0f - b;
    }
    dr += tr;
    dg += tg;
    db += tb;
  }
  return {std::clamp(r - dr, 0.0f, 1.0f), std::clamp(g - dg, 0.0f, 1.0f), std::clamp(b - db, 0.0f, 1.0f)};
}

HueSatProgram::HueSatProgram(const doc::HueSaturation& hs) : hs_(&hs) {
  if (!hs.colorize && std::any_of(hs.ranges.begin(), hs.ranges.end(), range_active)) {
    use_tables_ = true;
    tables_ = build_hue_range_tables(hs.ranges);
  }
}

std::array<float, 3> HueSatProgram::operator()(float r, float g, float b) const {
  float dh = 0.0f, ds = 0.0f, dl = 0.0f;
  if (use_tables_) {
    const float mx = std::max(std::max(r, g), b);
    const float mn = std::min(std::min(r, g), b);
    const float d = mx - mn;
    const float h = std::clamp(rgb_to_hsl(r, g, b).h, 0.0f, 1.0f);
    // Range edits fade out towards grey.
    const float c = std::min(4.0f * d, 1.0f);
    dh = tone_lookup(tables_.hue, h) * c;
    ds = tone_lookup(tables_.saturation, h) * c;
    dl = tone_lookup(tables_.lightness, h) * c;
  }
  // Clamping after the sum keeps the factors 1 + sat and 1 + light in hue_sat_pixel from going
  // negative.
  const float sat = std::clamp(hs_->saturation / 100.0f + ds, -1.0f, 1.0f);
  const float light = std::clamp(hs_->lightness / 100.0f + dl, -1.0f, 1.0f);
  return hue_sat_pixel(r, g, b, hs_->hue + dh, sat, light, hs_->colorize);
}

}  // namespace qv::compose
