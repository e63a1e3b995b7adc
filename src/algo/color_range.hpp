// Coverage made from shapes and colours: the even-odd fill of a closed polygon (the lassos), and how
// closely each pixel matches sampled colours or a hue family (Color Range).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "geom/geom.hpp"

namespace qv::algo {

struct PolygonPoint {
  float x = 0, y = 0;
};

// Coverage over `rect` of the closed polygon through `points` (the last joins the first), even-odd
// rule. Each pixel row is met by 4 scanlines at row + (k + 0.5) / 4 with anti-aliasing, else one at
// its middle; crossings are paired into spans. Anti-aliased pixels gain their overlap with each span
// divided by 4, others gain 1 when their centre x + 0.5 lies in [start, end). Capped at 1. Fewer than
// three points give zeros.
std::vector<float> polygon_mask(std::span<const PolygonPoint> points, const geom::Rect& rect, bool anti_alias);

// A colour to match: bit 0 of `flags` set when it was picked at (x, y), counted from the first pixel of
// the image the pixels come from; r, g, b in 0..1.
struct ColorSample {
  uint32_t flags = 0;
  float x = 0, y = 0;
  float r = 0, g = 0, b = 0;
  bool positioned() const { return (flags & 1u) != 0; }
  friend bool operator==(const ColorSample&, const ColorSample&) = default;
};

// One value per RGBA float pixel (straight alpha, row-major, `width` wide): 0 where alpha <= 0, else
// the best over the samples of clamp(1 - D / (max(fuzziness, 0) + 1), 0, 1), D the largest channel
// difference in levels of 255; with `localized`, a positioned sample's match is scaled by
// clamp(1 - distance / max(range, 1), 0, 1). No samples give zeros.
std::vector<float> color_range_mask(std::span<const float> rgba, size_t width, std::span<const ColorSample> samples,
                                    float fuzziness, bool localized, float range);

// One value per RGBA float pixel: 0 where alpha <= 0, else chroma x clamp(1 - d / 60, 0, 1), d the
// circular distance in degrees between the pixel's HSV hue and `hue`.
std::vector<float> hue_range_mask(std::span<const float> rgba, float hue);

}  // namespace qv::algo
